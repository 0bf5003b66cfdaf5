// The PC's outside ends. src/host implements them on Linux; tests install fakes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DateTime {
  uint16_t year = 1995;
  uint8_t month = 1, day = 1, dayOfWeek = 0;  // 0 = Sunday
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct HostClock {
  virtual ~HostClock() = default;
  virtual void Now(DateTime& t) = 0;    // local date and time
  virtual uint64_t Millis() = 0;        // monotonic milliseconds
  virtual void Sleep(uint32_t ms) = 0;  // a fake clock moves forward instead
  // Blocks until one of fds is readable or ms have passed (a fake clock
  // just moves forward by ms).
  virtual void WaitFds(const int* fds, int count, uint32_t ms) = 0;
};

// The sysop's side: keys in, the PC screen out.
struct HostConsole {
  virtual ~HostConsole() = default;
  // Moves keys the sysop typed into the BIOS keyboard queue (KeyboardPush).
  virtual void PollKeys() = 0;
  // The same after the idle wait, which ends as soon as keys are there.
  virtual void PollKeysAfterWait() { PollKeys(); }
  // When the PC keyboard asks PollKeys: at every look for a key (the
  // default), never (a console without keys), or paced by the PC's clock:
  // at most once in a tenth of a millisecond of the program's work, and at
  // the first look after each wait, for a console whose look costs a
  // system call.
  enum class KeyLooks : uint8_t { Always, Never, Paced };
  KeyLooks keyLooks = KeyLooks::Always;
  // Shows the PC text screen; force paints now, otherwise only when a paint
  // is due (every few tens of milliseconds while the door writes). Asked
  // after every character the PC console writes.
  virtual void Present(bool force) = 0;
  // Every character the PC console writes, for consoles that are a plain
  // stream of lines rather than a screen (a pipe or a log); callersText:
  // it is not a message of the program's own (the caller is sent it too,
  // or it draws the status line).
  virtual void Text(uint8_t ch, bool callersText) {
    (void)ch;
    (void)callersText;
  }
  virtual void ClearedScreen() {}
  virtual void Tone(uint16_t hz, uint32_t ms) {
    (void)hz;
    (void)ms;
  }
  virtual int PollFd() { return -1; }  // readable when keys are waiting
  virtual void Shutdown() {}           // leave the terminal readable
  // A console on a terminal lends a program the PC starts (the sysop's
  // shell) a terminal shown on its own: Suspend gives the program's end of
  // it (-1: no terminal to lend), ShowProgram shows the program until the
  // process pid has ended, Resume takes the console back.
  virtual int TerminalFd() const { return -1; }
  virtual int Suspend() { return -1; }
  virtual void ShowProgram(int pid) { (void)pid; }
  virtual void Resume() {}
  // A line for the sysop about the PC itself (a feature a program asked
  // for that the PC does not have); standard error by default.
  virtual void Notice(const char* text);
  // The sysop's terminal has gone (hung up): nothing is shown on it or read
  // from it any more, and waits no longer look at it.
  virtual bool Lost() { return false; }
};

// The caller's line behind COM1..COM4.
struct HostLine {
  virtual ~HostLine() = default;
  virtual bool Open() = 0;  // false when the line cannot be brought up
  virtual void Close() {}
  // The modem looks at the line, on the PC's clock: what arrived is taken
  // in, gathered output that is due leaves, the modem lines and the room to
  // send are measured. The questions below only tell what a look found.
  virtual void Look() {}
  virtual bool Carrier() = 0;
  virtual bool Readable() = 0;  // a byte is waiting
  virtual int ReadByte() = 0;   // -1 when none is waiting
  virtual void WriteByte(uint8_t b) = 0;
  virtual void Flush() {}  // returns when all bytes written are out
  // Sends what the line has gathered so far without waiting for room; a
  // line that gathers output is pushed whenever the door waits.
  virtual void Push() {}
  virtual void SetSpeed(long bps) { (void)bps; }
  virtual bool ClearToSend() { return true; }
  virtual int PollFd() { return -1; }
  // How soon a waiting PC should look at the line again although nothing
  // arrives (it holds output the caller has not taken yet); -1: no hurry.
  virtual int WaitHintMs() { return -1; }
};

// What a host file operation met. The DOS services turn it into their
// codes in one place (dos.cpp's DosCode), and a few where DOS says more
// (a file that exists, a full disk, a lock held).
enum class HostError : uint8_t {
  None,
  Missing,      // no such entry, or a link or special file where a file was asked for
  BadPath,      // a directory on the way is missing, or a name is too long
  TooMany,      // the host has no more open files to give
  Exists,       // an entry of that name is there already
  IsDirectory,  // a directory where a file was asked for
  Full,         // no room left on the disk, or the file is as large as it may be
  Held,         // another open holds a lock in the way
  NoLocks,      // the file system keeps no locks
  Denied,       // anything else
};

// What the host holds under a name; links are never followed.
struct HostEntry {
  enum class Kind : uint8_t { File, Directory, Other } kind = Kind::Other;  // Other: link, device
  bool writable = false;                                                    // any write permission
  uint64_t size = 0;
  DateTime modified;  // local time
};

enum class HostAccess : uint8_t { Read, Write, ReadWrite };
enum class HostLock : uint8_t { Unlock, Shared, Exclusive };
constexpr uint32_t HostWaitForever = ~uint32_t{0};

// The host's files under DOS paths: drive letters mapped to host
// directories, a current directory for each, names found whatever their
// case; and the files themselves by host path, each open file a handle of
// the host's (an int, -1 for none). The defaults are a host without files:
// no drive is mapped and nothing is found.
struct HostFiles {
  virtual ~HostFiles() = default;
  // Host directory of a drive; empty when the drive is not mapped.
  virtual std::string DriveRoot(char letter);
  virtual char CurrentDrive();  // upper case
  // 0, or 15 invalid drive.
  virtual int SetDrive(char letter);
  // "SBBS\NODE1"; 0 or 15.
  virtual int CurrentDir(char drive, std::string& dir);
  // 0, or 3 path not found.
  virtual int ChangeDir(std::string_view dosPath);
  // "C:\X\Y" for a host path inside a drive; empty when none holds it.
  virtual std::string DosForm(const std::string& hostPath);
  // A DOS path (or a host path starting with "/") as a host path: 0, 3 or 15.
  virtual int Resolve(std::string_view dosPath, std::string& hostPath);
  // Forgets the current drive and directories (tests change the drive map)
  // and every directory listing.
  virtual void Forget();

  // What is under a host path.
  virtual HostError Stat(const std::string& hostPath, HostEntry& entry);
  // Opens an existing regular file without waiting (a directory is
  // IsDirectory, a link or a special file Missing) and tells what it is. A
  // write-only open also reads where the host lets it, so that it can hold
  // shared locks.
  virtual HostError Open(const std::string& hostPath, HostAccess access, int& file,
                         HostEntry& entry);
  // Resolve and Open in one, the open sharing the lookup where it can:
  // BadPath when the DOS path does not resolve.
  virtual HostError ResolveOpen(std::string_view dosPath, HostAccess access, int& file,
                                HostEntry& entry);
  // Makes a new file, open for reading and writing: Exists when an entry
  // of that name is there, of whatever kind.
  virtual HostError Create(const std::string& hostPath, bool readOnly, int& file);
  virtual void Close(int file);
  // Moves count bytes unless the file ends or an error stops it first;
  // done says how many moved either way.
  virtual HostError Read(int file, void* bytes, size_t count, size_t& done);
  virtual HostError Write(int file, const void* bytes, size_t count, size_t& done);
  // origin 0 start, 1 current position, 2 end.
  virtual HostError Seek(int file, int64_t offset, uint8_t origin, uint64_t& position);
  virtual HostError Truncate(int file);  // cuts the file at its position
  virtual HostError FileStat(int file, HostEntry& entry);
  virtual HostError Duplicate(int file, int& copy);
  // Locks length bytes from start for this open: every other open of the
  // file, in this process or another, is another holder. Waits up to waitMs
  // of host time (HostWaitForever: until it is free), then says Held.
  virtual HostError Lock(int file, HostLock how, uint64_t start, uint64_t length, uint32_t waitMs);
  // Whether another open holds a lock on any of those bytes.
  virtual bool LockedByOther(int file, uint64_t start, uint64_t length);
  virtual HostError Remove(const std::string& hostPath);  // a link goes, not what it names
  virtual HostError MakeDir(const std::string& hostPath);
  // Unwritable takes every write permission away; writable gives the owner's.
  virtual HostError SetWritable(const std::string& hostPath, bool writable);
  // Free bytes on the file system that holds hostPath; -1 when unknown.
  virtual int64_t FreeBytes(const std::string& hostPath);

  // A directory's names in the order they were made, as FAT keeps them, "."
  // and ".." first below a drive's root. The host keeps a listing up to date
  // from the first search of the directory on, and the directory's later
  // searches share it. Its id (0 when dirPath is no directory):
  virtual uint32_t OpenListing(const std::string& dirPath);
  // Whether the listing is still kept (not given to later searches).
  virtual bool ListingKept(uint32_t id);
  // The first name placed after `after` (0: from the first), and its
  // place; false when none is.
  virtual bool NextListed(uint32_t id, uint64_t after, std::string& name, uint64_t& place);
  // The place of name in the listing; 0 when it is not there.
  virtual uint64_t PlaceOf(uint32_t id, const std::string& name);

  // One line of the PC's trace (pc/trace.h), to the trace's file; standard
  // error by default.
  virtual void TraceLine(std::string_view line);
};

// How a program the PC starts meets the consoles.
enum class ExecConsole : uint8_t {
  // No input; its output comes back to the PC byte by byte, and the caller's
  // line never sees the child.
  Captured,
  // The console's terminal for the child's run (the sysop's shell); without
  // one the child is captured.
  Interactive,
};

struct HostExec {
  std::string_view programPath;                           // a DOS path, or a host path from "/"
  std::string_view commandTail;                           // split at blanks into the arguments
  const std::vector<std::string>* environment = nullptr;  // "NAME=value"
  ExecConsole how = ExecConsole::Captured;
  void (*output)(const char* bytes, size_t count) = nullptr;  // a captured child's
  // Called about every ChildWatchMs while a captured child runs; it may end
  // the child (EndRunning) and need not return.
  void (*watch)() = nullptr;
};
constexpr uint32_t ChildWatchMs = 100;

// The host's processes: the PC's own (its environment, its program) and
// the programs load-and-execute starts, never a shell command.
struct HostProcesses {
  virtual ~HostProcesses() = default;
  // The host's environment as it is now: NAME=value strings, whole.
  virtual std::vector<std::string> Environment() = 0;
  // Host path of the program the PC runs in; empty when unknown.
  virtual std::string ProgramPath() = 0;
  // Starts the program and waits for its end. Path and tail are host values
  // here and pass whole. Returns a DOS code: 0 started, 2 no such program,
  // 3 a directory of the path is missing, 5 not a runnable file, 8 the host
  // could not start it, 11 not a program the host can run.
  virtual uint16_t Run(const HostExec& exec) = 0;
  // Ends the program Run waits for with everything it started; nothing
  // when none runs.
  virtual void EndRunning() = 0;
};

extern HostClock* TheClock;
extern HostConsole* TheConsole;
// Until a host installs its own, no drive is mapped, no program starts and
// the environment is empty.
extern HostFiles* TheFiles;
extern HostProcesses* TheProcesses;
// The line for COM port (1..4); nullptr when none is configured.
extern HostLine* (*HostLineFactory)(int port);
// The line the serial layer has open; the idle wait watches it too.
extern HostLine* ActiveLine;
HostLine* HostLineFor(int port);
// A drop file names the caller's descriptor for COM port (1..4). The host
// takes it as that port's line when no line is configured for the port and
// the descriptor is open; returns whether it did. Null: no host takes handles.
extern bool (*HostLineFromHandle)(int port, int fd, bool telnet);

// The value of a variable of the host's environment, whole; empty when it
// is not set.
std::string HostVariable(std::string_view name);

// Installs host ends; a null argument keeps the current one.
void SetHost(HostClock* clock, HostConsole* console);
// The program gives time away for up to ms (ClockIdle): the screen is
// painted, the line pushed, and a key or a caller's byte ends the wait.
void HostIdle(uint32_t ms);
// The host side of a wait: paints, pushes the line's output, and blocks up
// to ms until a key or the caller's line has something (or the line asks
// for a look sooner), then moves the sysop's keys into the PC.
void HostWait(uint32_t ms);
// Milliseconds until the host's clock passes its next whole second.
uint32_t HostMsToNextSecond();
void HostShutdown();

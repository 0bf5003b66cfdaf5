/*
 * Tests an installation before a caller meets it, printing one OK or FAIL line per finding and
 * counting the failures. The door's own readers do the reading, and since they end the program on
 * bad input, each runs in a forked child through InChild, whose exit status carries the child's
 * failures back. CheckSetUp comes first, as it puts in the quiet console and clock and starts the
 * PC. CheckConfigFile then leaves the configuration's host path in configHost, which the later
 * checks print and search from. Whatever a body sets in the door's globals ends with its child.
 */
#include "checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "door/session.h"
#include "host/clock.h"
#include "host/dospath.h"
#include "host/files.h"
#include "host/lines.h"
#include "host/proc.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/hostif.h"
#include "pc/textfile.h"
#include "setup/config.h"
#include "setup/dropfiles.h"
#include "standins.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

// Each process has its own count: InChild zeroes the child's copy and adds the child's exit status
// to the parent's.
int CheckFailures = 0;
// Called with the door's last message when the door halts inside a child. Each body sets it to
// suit the step it is at; while it is null, HaltInChild reports the message as a plain failure.
HaltReport OnHalt = nullptr;

namespace {

void Line(const char* mark, const std::string& text) {
  std::fputs(mark, stdout);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
}

// The sysop's console of the door, kept as text: the last line a reader
// wrote before it ended the program says why.
struct CapturedConsole : HostConsole {
  std::string text;
  CapturedConsole() { keyLooks = KeyLooks::Never; }
  void PollKeys() override {}
  void Present(bool) override {}
  void Text(uint8_t ch, bool) override { text += static_cast<char>(ch); }
};
// A forked child inherits this text and adds to its own copy, so a halt message is looked for
// among what was written up to that child's end.
CapturedConsole capturedConsole;

// Waits pass at once: a reader's pause before it ends is no use here.
struct QuickClock : HostClock {
  // Milliseconds that waits have skipped. After a Sleep of 3000 the call returns at once and
  // Millis reads 3000 higher, so code that measures elapsed time sees the wait as over. Now keeps
  // to the real time of day.
  uint64_t ahead = 0;
  void Now(DateTime& t) override { HostRealClock()->Now(t); }
  uint64_t Millis() override { return HostRealClock()->Millis() + ahead; }
  void Sleep(uint32_t ms) override { ahead += ms; }
  void WaitFds(const int*, int, uint32_t ms) override { ahead += ms; }
};
QuickClock quickClock;

// The last error line the door wrote, or else its last line.
std::string ConsoleMessage() {
  std::string last, error, cur;
  // The added newline closes a last line that was left without its end.
  for (char c : capturedConsole.text + "\n") {
    if (c == '\r' || c == '\n') {
      if (cur.rfind("ERROR: ", 0) == 0) error = cur;
      // Lines of blanks do not count, or the empty line written after a message would hide it.
      if (cur.find_first_not_of(' ') != std::string::npos) last = cur;
      cur.clear();
    } else if (c != '\a') {
      cur += c;
    }
  }
  // An error line wins over a later one: the viewer writes "ERROR: ..." and then "Check your ...
  // statement", and the first of them holds the reason. 7 is the length of "ERROR: ".
  return error.empty() ? last : error.substr(7);
}

// Ends a child with its failure count as exit status. An exit status keeps 8 bits, so 256 failures
// would read as 0; hence the cap of 100. _exit does not flush stdio, so that is done first.
[[noreturn]] void EndChild() {
  std::fflush(stdout);
  _exit(CheckFailures > 100 ? 100 : CheckFailures);
}

// Installed as ExitProc in a child, so a Halt in the door's code arrives here. The exit status
// then becomes the failure count instead of the door's own exit code.
void HaltInChild() {
  if (OnHalt)
    OnHalt(ConsoleMessage());
  else
    Fail("the door ended: \"" + ConsoleMessage() + "\"", "see zipglass(1)");
  EndChild();
}

// Reads until end of file, going on after an interrupted read. A pipe gives end of file once every
// write end is closed, so callers close their own before they call this.
std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

const char* const LineForms =
    "write stdio, fd:N, a device, tcp-connect:HOST:PORT or tcp-listen:HOST:PORT, then "
    ",telnet ,raw or ,utf8";

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Drops trailing backslashes but keeps the one that makes a root: "C:\BBS\" becomes "C:\BBS",
// while "C:\" stays, since "C:" alone means the drive's current directory.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == '\\' && s.size() > 1 && s[s.size() - 2] != ':') s.pop_back();
  return s;
}

// The regular file test is needed because a directory one may enter passes X_OK as well.
bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  // The end position itself is still looked at, so that "/bin:" gives "/bin" and then an empty
  // entry, which stands for the current directory as it does in a shell.
  while (at <= dirs.size()) {
    size_t colon = dirs.find(':', at);
    std::string dir = dirs.substr(at, colon == std::string::npos ? colon : colon - at);
    if (Executable((dir.empty() ? "." : dir) + "/" + program)) return true;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return false;
}

std::string SelfDirectory() {
  char buf[4096];
  // readlink writes no terminator, so the string is built from the length it returns. When it
  // fails the result is an empty string.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
  return exe.substr(0, exe.find_last_of('/'));
}

// The lines of a DOS text file as the door reads them.
std::vector<PString> FileLines(const PString& name) {
  // A file that cannot be opened gives an empty list, and a read error ends the list early. Line i
  // of the list is line i + 1 in the messages.
  std::vector<PString> lines;
  TextRec f;
  AssignText(f, name);
  if (ResetText(f) != 0) return lines;
  PString line;
  while (!EofText(f) && ReadLnText(f, line) == 0) lines.push_back(line);
  CloseText(f);
  return lines;
}

// ---------------------------------------------------------------------------
// The door's keys.

struct HookedLine {
  PString key, rest;
};
std::vector<HookedLine> hooked;
// Copies the key and its rest out of the reader's globals at the time of the call, for
// DoorKeysBody to match with the file's lines once the reader is done.
void KeepHookedLine() { hooked.push_back({ConfigKeyWord, ConfigValueRest}); }

std::string configHost;  // the configuration file's host path

void InvalidParameterHalt(const std::string& message) {
  std::string lines;
  std::vector<PString> file = FileLines(ConfigFileName);
  for (size_t i = 0; i < file.size(); i++) {
    PString key = ConfigWord(file[i], 1);
    if (ConfigWordCount(file[i]) >= 1 && (key == "BBSTYPE" || key == "STATUS"))
      lines += (lines.empty() ? " (" : ", ") + std::string("line ") + std::to_string(i + 1) + " " +
               Quoted(file[i].Str());
  }
  Fail("configuration " + configHost + ": the door stops at " + Quoted(message) +
           (lines.empty() ? "" : lines + ")"),
       "BBSTYPE takes LOCAL, DOOR32, DOORSYS, WC30, QUICK, RBBS, PCB12, PCB14, PCB15, WWIV, "
       "PHOENIX, CALLINFO, SPITFIRE, 2AM or TRIBBS; STATUS takes ON or OFF");
}

// Lets the door read the configuration, then finds each hooked line in the file again to give it a
// line number and to ask the viewer's rules about it. A hooked line that is no viewer key and no
// viewer comment is a key nobody knows.
void DoorKeysBody() {
  ConfigHook = KeepHookedLine;
  OnHalt = InvalidParameterHalt;
  ReadDoorConfig(ConfigFileName);
  std::vector<PString> file = FileLines(ConfigFileName);
  std::vector<bool> claimed(file.size());
  int statements = 0;
  for (const PString& line : file)
    if (ConfigWordCount(line) >= 1 || ViewerLine(line) == ViewerLineKind::Key) statements++;
  bool understood = true;
  for (const HookedLine& h : hooked) {
    size_t i = 0;
    while (i < file.size() &&
           (claimed[i] || ConfigWordCount(file[i]) < 1 || !(ConfigWord(file[i], 1) == h.key) ||
            !(ConfigRest(file[i]) == h.rest)))
      i++;
    // A hooked line with no equal in the file has no number to report and is passed over.
    if (i == file.size()) continue;
    claimed[i] = true;
    const PString& line = file[i];
    std::string where = "configuration line " + std::to_string(i + 1);
    ViewerLineKind kind = ViewerLine(line);
    if (kind == ViewerLineKind::Key) continue;
    // The viewer takes a line that starts with a blank for a comment, though the door's reader
    // hooked it. If the rest is a viewer key, as in " WORK DIRECTORY C:\WORK", the setting would
    // silently have no effect.
    if (kind == ViewerLineKind::Comment && line[0] == ' ' &&
        ViewerLine(PString(line.View().substr(line.View().find_first_not_of(' ')))) ==
            ViewerLineKind::Key) {
      understood = false;
      Fail(where + " " + Quoted(line.Str()) + " starts with a blank, so the viewer skips it",
           "remove the blanks before the key");
    } else if (kind != ViewerLineKind::Comment) {
      understood = false;
      Fail(where + ": unknown key " + Quoted(h.key.Str()),
           "remove the line or spell the key as zipglass(1) lists it");
    }
  }
  if (understood)
    Ok("configuration " + configHost + ": " + std::to_string(statements) +
       " statements, every key understood");
}

// ---------------------------------------------------------------------------
// The viewer's keys: the archivers, their extractors, the work directory.

// The stand-ins' DOS names, as the build installs them.
std::vector<std::string> StandInNames() {
  std::vector<std::string> names;
  std::string all = ZG_STANDINS;
  // The list is separated by commas. A comma at the very end adds no empty name, because the loop
  // stops once the position reaches the size.
  for (size_t at = 0; at < all.size();) {
    size_t comma = all.find(',', at);
    names.push_back(all.substr(at, comma == std::string::npos ? comma : comma - at));
    at = comma == std::string::npos ? all.size() : comma + 1;
  }
  return names;
}

void CheckArchivers() {
  std::string dir, why;
  std::string installed = SelfDirectory() + "/archivers";
  if (ArchiverDirectory.Empty()) {
    Fail("no ARCHIVE DIRECTORY line", "add ARCHIVE DIRECTORY " + installed);
  } else if (!DoorDirectory(ArchiverDirectory, dir, why)) {
    Fail("ARCHIVE DIRECTORY " + ArchiverDirectory.Str() + ": " + why,
         "point it at the archivers' directory, " + installed);
  } else {
    // Collects every lacking name, so that one line reports them together.
    std::string missing;
    for (const std::string& name : StandInNames()) {
      std::string host;
      PString dos = ArchiverDirectory + "\\" + name;
      if (ResolveDosPath(dos.View(), host) != 0 || !Executable(host))
        missing += (missing.empty() ? "" : ", ") + name;
    }
    if (missing.empty())
      Ok("ARCHIVE DIRECTORY " + dir + " holds every archiver");
    else
      Fail("ARCHIVE DIRECTORY " + dir + " lacks " + missing,
           "point it at the archivers' directory, " + installed);
  }
  // The interpreter that runs the archivers.
  const char* comspec = std::getenv("COMSPEC");
  std::string host;
  // An empty COMSPEC is treated like an unset one, and the bundled interpreter is looked for
  // instead.
  if (comspec && *comspec) {
    if (ResolveDosPath(comspec, host) != 0 || !Executable(host))
      Fail(std::string("COMSPEC ") + comspec + " names no program",
           "unset COMSPEC to use the bundled interpreter");
  } else if (!Executable(installed + "/COMMAND.COM")) {
    Fail("no command interpreter " + installed + "/COMMAND.COM",
         "install the door with its archivers, or set COMSPEC");
  }
  // The extractors each stand-in tries, in its order: the first installed
  // one is used.
  for (const std::string& name : StandInNames()) {
    const ArchiverJob* job = FindStandIn(name.c_str());
    // A name without a job has no extractors to look for.
    if (!job) continue;
    // Needs a job with at least one extractor. The first one's package is what gets suggested,
    // even when a later choice is installed and used.
    std::string use, first = job->extractors.front().package;
    for (const ExtractorCommand& e : job->extractors)
      if (use.empty() && OnPath(e.argv.front())) use = e.argv.front();
    std::string what = std::string(job->toolName) + " (" + name + ")";
    if (use.empty())
      Fail(what + ": no extractor installed", "apt install " + first);
    else
      Ok(what + " runs " + use +
         (use == job->extractors.front().argv.front()
              ? ""
              : " (apt install " + first + " for the first choice)"));
  }
}

// The viewer stops reading at a WORK DIRECTORY it cannot enter: the
// archivers are looked at when their line came before it.
void WorkDirectoryHalt(const std::string& message) {
  std::string host, why;
  // Relies on the wording in ReadViewerConfig, which also stores WorkDirectory before it tries to
  // enter it, so the refused path is still there to explain. With other wording the message is
  // just quoted.
  if (!WorkDirectory.Empty() && message.find("Directory does not exist") != std::string::npos &&
      !DoorDirectory(WorkDirectory, host, why))
    Fail("WORK DIRECTORY " + WorkDirectory.Str() + ": " + why,
         why.find("no drive") != std::string::npos
             ? "map a drive to a directory above it with ZIPGLASS_DRIVE_<letter>"
             : "make the directory, or mend the WORK DIRECTORY line");
  else
    Fail("viewer keys: the door stops at " + Quoted(message), "mend the line it names");
  if (ArchiverDirectory.Empty())
    Fail("archivers: not checked, as the door stops before ARCHIVE DIRECTORY",
         "mend the line above first");
  else
    CheckArchivers();
}

// A file can be made and removed in dir: what the door does there.
bool Writable(const std::string& dir, std::string& why) {
  std::string name = dir + "/zipglass-check.XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, terminated copy, which
  // afterwards names the file to remove.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back(0);
  int fd = mkstemp(buf.data());
  if (fd < 0) {
    // Taken at once, before another call can change errno.
    why = std::strerror(errno);
    return false;
  }
  close(fd);
  unlink(buf.data());
  return true;
}

// "/bbs/node1" gives "/bbs"; "/bbs" and a name without a slash both give "/".
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Compares device and inode, so links and different spellings of one path are seen as the same. If
// either path cannot be looked up, the answer is no.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsCtl(const std::string& name) {
  // The case of the extension does not matter, and a file named just ".ctl" is not taken.
  return name.size() > 4 && !strcasecmp(name.c_str() + name.size() - 4, ".ctl");
}

// Expects dirs to begin with this configuration's own directory, which is skipped when it turns up
// among its parent's subdirectories and so is not searched twice. Names starting with a dot, "."
// and ".." among them, are left out.
void AddSubdirectories(const std::string& dir, std::vector<std::string>& dirs) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string sub = (dir == "/" ? "" : dir) + "/" + e->d_name;
    struct stat st;
    if (e->d_name[0] != '.' && stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        !SameFile(sub, dirs.front()))
      dirs.push_back(sub);
  }
  closedir(d);
}

// Configuration files of other nodes the sysop can see: beside this one, in
// the directories below its directory and beside it (one per node).
std::vector<std::string> OtherConfigs() {
  std::vector<std::string> found;
  std::string here = ParentOf(configHost);
  std::vector<std::string> dirs{here};
  AddSubdirectories(here, dirs);
  // With this configuration in /bbs/node1, this adds /bbs/node2 and the other directories beside
  // it. The root has no directory beside it, and ParentOf would return the root again.
  if (here != "/") AddSubdirectories(ParentOf(here), dirs);
  for (const std::string& dir : dirs) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (IsCtl(e->d_name) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          !SameFile(path, configHost))
        found.push_back(path);
    }
    closedir(d);
  }
  return found;
}

// In a child: the work directory another node's configuration names, when
// it names it whole (a relative one depends on where that node starts).
void PrintWorkDirectory() {
  // Standard output is the result here, as InChild has turned it into a pipe to the parent.
  // "C:\WORK" and "/work" count as whole, "WORK" and "C:WORK" do not, and then nothing is printed.
  std::string host, why;
  const PString& w = WorkDirectory;
  bool whole = w.Length() > 0 && (w[0] == '/' || (w.Length() > 2 && w[1] == ':' && w[2] == '\\'));
  if (whole && DoorDirectory(w, host, why)) std::fputs(host.c_str(), stdout);
}
// Must not report with Ok or Fail, since their text would be read as part of the path. A halt in
// the other node's file is therefore no failure of this one: what was read up to there is printed.
void OtherWorkDirectoryBody() {
  OnHalt = [](const std::string&) { PrintWorkDirectory(); };
  // The fork copied this node's directories. Left in place, they would be printed for a
  // configuration without a WORK DIRECTORY line, and that node would seem to share this one.
  ResetViewerConfig();
  ReadViewerConfig();
  PrintWorkDirectory();
}

void CheckWorkDirectory() {
  std::string dir, why;
  if (WorkDirectory.Empty()) {
    Fail("no WORK DIRECTORY line: an archive inside the archive cannot be opened",
         "add WORK DIRECTORY and a directory of this node's own");
    return;
  }
  if (!DoorDirectory(WorkDirectory, dir, why)) {
    Fail("WORK DIRECTORY " + WorkDirectory.Str() + ": " + why, "make the directory");
    return;
  }
  if (!Writable(dir, why)) {
    Fail("WORK DIRECTORY " + dir + " is not writable (" + why + ")",
         "give the user the door runs as write access to it");
    return;
  }
  std::string shared;
  for (const std::string& other : OtherConfigs()) {
    if (other.size() > 255) continue;  // the door refuses a /T path that long
    std::string otherWork;
    PString saved = ConfigFileName;
    // ReadViewerConfig opens whatever this global names, so it is changed before the fork for the
    // child to inherit, and put back afterwards.
    ConfigFileName = PString(other);
    InChild(OtherWorkDirectoryBody, &otherWork);
    ConfigFileName = saved;
    if (!otherWork.empty() && SameFile(otherWork, dir))
      shared += (shared.empty() ? "" : ", ") + other;
  }
  if (!shared.empty())
    Fail("WORK DIRECTORY " + dir + " is also the work directory of " + shared,
         "give every node a work directory of its own");
  else
    Ok("WORK DIRECTORY " + dir + " (" + HostToDos(dir) + ") is writable and this node's own");
}

void ViewerKeysBody() {
  OnHalt = WorkDirectoryHalt;
  PString cur;
  DosGetCurDir(0, cur);
  // ReadViewerConfig goes back to this directory after it has tried to enter WORK DIRECTORY, so it
  // must be set first. Drive 2 with current directory BBS gives "C:\BBS".
  SavedDirectory = PString(static_cast<char>('A' + DosGetDrive())) + ":\\" + cur;
  ReadViewerConfig();
  CheckArchivers();
  CheckWorkDirectory();
}

// ---------------------------------------------------------------------------
// The drop file and the caller's line.

struct TakenHandle {
  int port = 0, fd = -1;
  bool telnet = false;
};
// Port 0 means no descriptor was noted; it matches no line, as CheckLine is called with ports 1 to
// 4.
TakenHandle takenHandle;
// The door takes the descriptor a drop file names when it is open in the
// door; here it is only noted, since the board opens it for the door alone.
bool NoteHandle(int port, int fd, bool telnet) {
  takenHandle = {port, fd, telnet};
  return true;
}

std::string DropFileName(const DoorSessionRecord& s) {
  switch (s.BbsType) {
    case BbsDoor32:
      return "DOOR32.SYS";
    case BbsDoorSys:
      return "DOOR.SYS";
    case BbsQuick:
    case BbsRbbs:
      // Node 3 gives DORINFO3.DEF.
      return "DORINFO" + std::to_string(s.NodeNumber) + ".DEF";
    case BbsPcb12:
    case BbsPcb14:
    case BbsPcb15:
      return "PCBOARD.SYS";
    case BbsWwiv:
      return "CHAIN.TXT";
    case BbsPhoenix:
      return "INFO.BBS";
    case BbsCallinfo:
      return "CALLINFO.BBS";
    case BbsSpitfire:
      return "SFDOORS.DAT";
    case Bbs2am:
      return "JUMPER.DAT";
    case BbsTribbs:
      return "TRIBBS.SYS";
    default:
      return "drop file";
  }
}

// The /P directory as given, and for display as the host path it names.
std::string DropPath() { return Trimmed(DoorSession.DropFilePath.Str()); }
std::string DropDirectory() {
  std::string host, why;
  if (DoorSession.DropFilePath.Empty()) return "the current directory";
  // Falls back to the path as given when it names no directory the door can reach.
  return DoorDirectory(PString(DropPath()), host, why) ? host : DropPath();
}

// The directory is looked at before the door's message is used, since a wrong /P would otherwise
// pass for a drop file the board did not write. DropFileBody also calls this with an empty message
// once it knows the directory is at fault.
void DropFileHalt(const std::string& message) {
  std::string host, why;
  if (!DoorSession.DropFilePath.Empty() && !DoorDirectory(PString(DropPath()), host, why))
    Fail("drop file directory " + DropPath() + ": " + why,
         "give the directory the board writes " + DropFileName(DoorSession) + " to with /P");
  else
    Fail(DropFileName(DoorSession) + " in " + DropDirectory() + ": " + Quoted(message),
         "have the board write it there, give its directory with /P, or mend BBSTYPE");
}

const char* GraphicsName(uint8_t mode) {
  switch (mode) {
    case 1:
      return "ASCII";
    case 2:
      return "ASCII with IBM characters";
    case 3:
    case 4:
      return "ANSI";
    case 5:
      return "RIP";
    default:
      return "no graphics mode";
  }
}

// Opens a line as the door does; why holds the reason the line gives on
// standard error when it cannot be opened.
bool OpenLine(HostLine* line, std::string& why) {
  // Standard error is led into a pipe while the line opens, so that its complaint becomes part of
  // the FAIL line instead of appearing on its own. Without a pipe the line is still opened, but no
  // reason is returned.
  int fds[2];
  if (pipe(fds) != 0) return line->Open();
  std::fflush(stderr);
  int saved = dup(2);
  dup2(fds[1], 2);
  close(fds[1]);
  errno = 0;
  bool opened = line->Open();
  // Saved before the calls that restore standard error can change it.
  int error = errno;
  // Besides restoring standard error, this closes the last write end of the pipe in this process,
  // which ReadAll needs to reach its end.
  dup2(saved, 2);
  close(saved);
  std::string said = ReadAll(fds[0]);
  close(fds[0]);
  size_t at = said.find("cannot be opened: ");
  // 18 is the length of "cannot be opened: ". From "... cannot be opened: Permission denied" and a
  // newline, "Permission denied" is kept.
  if (at != std::string::npos)
    why = said.substr(at + 18, said.find('\n', at) - at - 18);
  else
    why = error ? std::strerror(error) : "cannot be opened";
  return opened;
}

void CheckLine(int port) {
  std::string var = "ZIPGLASS_COM" + std::to_string(port);
  const char* v = std::getenv(var.c_str());
  std::string com = "COM" + std::to_string(port);
  if (!v || !*v) {
    // With the variable unset, a descriptor the drop file named for this port comes before
    // standard input and output.
    if (takenHandle.port == port)
      Ok(com + ": descriptor " + std::to_string(takenHandle.fd) + " that " +
         DropFileName(DoorSession) + " names" + (takenHandle.telnet ? ", telnet" : "") +
         " (the board must leave it open in the door)");
    else
      Ok(com + ": standard input and output (" + var + " unset)");
    return;
  }
  std::string setting = v, error;
  HostLine* line = MakeHostLineFrom(setting, &error);
  if (!line) {
    // A form that does not parse is named with the environment.
    if (error.empty())
      Fail(com + ": " + var + "=" + setting + " gives the caller no line", LineForms);
    return;
  }
  // Cuts off the options: "tcp-connect:HOST:PORT,telnet" is judged by what stands before the
  // comma.
  std::string form = setting.substr(0, setting.find(','));
  // Forms that neither branch below takes, such as stdio and fd:N, are reported as set without
  // being opened.
  bool opened = true;
  std::string why;
  if (form.rfind("tcp-listen:", 0) == 0) {
    // A listening line is tried with Listen alone, not with Open. The cast depends on
    // MakeHostLineFrom giving a TcpListenLine for this prefix.
    opened = static_cast<TcpListenLine*>(line)->Listen() >= 0;
    why = "cannot listen there";
  } else if (form.rfind("tcp-connect:", 0) == 0 || form[0] == '/') {
    opened = OpenLine(line, why);
    if (opened) line->Close();
  }
  delete line;
  if (opened)
    Ok(com + ": " + var + "=" + setting);
  else
    Fail(com + ": " + var + "=" + setting + ": " + why,
         form[0] == '/' ? "name the caller's serial device, and let the door's user open it"
                        : "start the board's side first, or mend the address");
}

// The order matters: the configuration gives the board type and the drop file's directory, the
// drop file gives the port, and the port decides which line is tried. OnHalt is exchanged between
// the steps so that a halt is blamed on the right file.
void DropFileBody() {
  OnHalt = [](const std::string&) {
    Fail("drop file: not checked, as the door stops in the configuration",
         "mend the configuration first");
  };
  // Must be in place before the drop file is read, as that is where a descriptor may be handed
  // over.
  HostLineFromHandle = NoteHandle;
  ReadDoorConfig(ConfigFileName);
  DoorSessionRecord& s = DoorSession;
  if (s.BbsType == BbsLocal) {
    Ok("no drop file (BBSTYPE LOCAL or /L): the door asks the sysop's name at the console");
    return;
  }
  std::string host, why;
  if (!s.DropFilePath.Empty() && !DoorDirectory(PString(DropPath()), host, why)) {
    DropFileHalt("");
    return;
  }
  std::string dir = DropDirectory();
  OnHalt = DropFileHalt;
  ReadDropFile(s.BbsType);
  std::string what = s.UserFirstName.Str() + " " + s.UserLastName.Str() + ", " +
                     std::to_string(s.TimeLeft) + " minutes left, " + GraphicsName(s.GraphicsMode) +
                     ", node " + std::to_string(s.NodeNumber);
  if (s.LocalMode) {
    Ok(DropFileName(s) + " in " + dir + ": " + what + ", a local session (no line)");
    return;
  }
  // A locked rate other than 0 is shown in place of the caller's rate.
  Ok(DropFileName(s) + " in " + dir + ": " + what + ", COM" + std::to_string(s.ComPort) + " at " +
     std::to_string(s.LockedBaud ? s.LockedBaud : s.BaudRate) + " bps");
  if (s.TimeLeft <= 0)
    Fail(DropFileName(s) + " leaves the caller no time", "have the board write the minutes left");
  if (s.ComPort < 1 || s.ComPort > 4)
    Fail("the session's port COM" + std::to_string(s.ComPort) + ": the door has COM1 to COM4",
         "give the port with /C or COMPORT");
  else
    CheckLine(s.ComPort);
}

}  // namespace

void Ok(const std::string& what) { Line("OK    ", what); }

// Both texts come without a final period: they are joined as "problem. Fix: fix." on one line.
void Fail(const std::string& problem, const std::string& fix) {
  CheckFailures++;
  Line("FAIL  ", problem + ". Fix: " + fix + ".");
}

// Runs body in a fork and waits for it. With out given, everything the child writes to standard
// output goes there instead of to the sysop, Ok and Fail lines included.
void InChild(void (*body)(), std::string* out) {
  // Text still in the buffer would be copied by the fork and printed by both processes.
  std::fflush(stdout);
  int fds[2] = {-1, -1};
  // Without a pipe the child writes to the ordinary standard output and *out stays as it was.
  if (out && pipe(fds) != 0) fds[0] = fds[1] = -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (fds[1] >= 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
    }
    // With 3 failures so far and 2 found in the child, the child exits with 2 and the total is 5.
    // Starting from the inherited 3, it would exit with 5 and make 8.
    CheckFailures = 0;
    ExitProc = HaltInChild;
    body();
    EndChild();
  }
  if (fds[1] >= 0) {
    // The parent's copy of the write end must go, or the read that follows would never see the
    // end. The reading comes before waitpid because a child blocked on a full pipe could not exit.
    close(fds[1]);
    *out = ReadAll(fds[0]);
    close(fds[0]);
  }
  int status = 0;
  // Covers a failed fork and a child ended by a signal, neither of which has a count to add.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    Fail("a check ended abnormally", "report this to the door's maintainers");
    return;
  }
  CheckFailures += WEXITSTATUS(status);
}

// The switches the PC reads as it starts; a bad value ends the start.
const char* const PcSwitches[] = {"ZIPGLASS_EMS", "ZIPGLASS_FOSSIL", "ZIPGLASS_ADAPTER",
                                  "ZIPGLASS_TRACE"};

void CheckSetUp() {
  // The Linux host's files and processes; its console and clock would
  // draw on the sysop's terminal and wait.
  SetHost(&quickClock, &capturedConsole);
  TheFiles = HostRealFiles();
  TheProcesses = HostRealProcesses();
  // The check's own PC starts without them, so that a bad one is reported
  // by its own check and does not end this program.
  std::vector<std::pair<const char*, std::string>> kept;
  for (const char* name : PcSwitches)
    if (const char* v = std::getenv(name)) {
      // The value is copied into a string, since the pointer from getenv need not outlive
      // unsetenv.
      kept.emplace_back(name, v);
      unsetenv(name);
    }
  PcReset();
  // Put back so that CheckEnvironment, and the PC that SwitchRefusal starts, see what the sysop
  // really set.
  for (const auto& [name, value] : kept) setenv(name, value.c_str(), 1);
}

namespace {
// What a PC started with this environment says of its switches on standard
// error, where it refuses one; empty when it starts.
std::string SwitchRefusal() {
  // Starts a second PC in a child with the switches in place. Reaching _exit(0) shows that PcReset
  // accepted them; anything written to standard error in that case is not passed on.
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    PcReset();
    _exit(0);
  }
  close(fds[1]);
  std::string said = ReadAll(fds[0]);
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : said;
}
}  // namespace

// Accepts a file as well as a directory, which CheckConfigFile makes use of. It writes why just
// when it returns false, so a caller can tell its refusal from a later one.
bool DoorDirectory(const PString& path, std::string& host, std::string& why) {
  int rc = ResolveDosPath(path.View(), host);
  struct stat st;
  if (rc == 15) {
    why = "drive " + path.Str().substr(0, 2) + " is not mapped";
    return false;
  }
  if (rc != 0 || stat(host.c_str(), &st) != 0) {
    why = "no such directory or file";
    return false;
  }
  // The host may have the path while no mapped drive covers it, and then the door would have no
  // DOS name for it.
  if (HostToDos(host).empty()) {
    why = "no drive holds " + host;
    return false;
  }
  return true;
}

bool CheckConfigFile() {
  std::string host, why;
  if (ConfigFileName.Empty()) {
    Fail("no configuration file on the command line", "give it with /T, as the door gets it");
    return false;
  }
  if (!DoorDirectory(ConfigFileName, host, why) || access(host.c_str(), R_OK) != 0) {
    // An empty why means DoorDirectory was satisfied and access refused, so errno is still the
    // reason. It must be read before the next access call overwrites it.
    if (why.empty()) why = std::strerror(errno);
    bool fallback = access("exdx.ctl", R_OK) == 0;
    Fail("configuration " + ConfigFileName.Str() + ": " + why +
             (fallback ? " (the door would read exdx.ctl here instead)" : ""),
         "give the configuration file's path with /T");
    return false;
  }
  // Children inherit this through the fork, so it has to be set before the checks that use it are
  // started.
  configHost = host;
  return true;
}

void CheckDoorKeys() { InChild(DoorKeysBody); }
void CheckViewerKeys() { InChild(ViewerKeysBody); }
void CheckDropFileAndLine() { InChild(DropFileBody); }

void CheckUnpackDirectory(const PString& path) {
  std::string dir, why;
  if (!DoorDirectory(path, dir, why))
    Fail("unpack directory " + path.Str() + ": " + why, "make it, or give another with /D");
  else if (!Writable(dir, why))
    Fail("unpack directory " + dir + " is not writable (" + why + ")",
         "give the user the door runs as write access to it");
  else
    Ok("unpack directory " + dir + " (" + HostToDos(dir) + ") is writable");
}

namespace {
// The archivers' bounds: whole numbers from 1 to most.
struct Bound {
  const char* name;  // after ZIPGLASS_
  unsigned long long most;
  const char* unit;
};
const Bound* BoundNamed(const std::string& name) {
  // Static, so the pointer returned stays valid after the call.
  static const Bound bounds[] = {{"UNPACK_LIMIT_MB", 1ull << 30, "megabytes"},
                                 {"UNPACK_MEMORY_MB", 1ull << 30, "megabytes"},
                                 {"UNPACK_CPU_SECONDS", 1ull << 20, "seconds"}};
  for (const Bound& b : bounds)
    if (name == b.name) return &b;
  return nullptr;
}
}  // namespace

void CheckEnvironment() {
  bool good = true;
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    if (entry.rfind("ZIPGLASS_", 0) != 0) continue;
    // "ZIPGLASS_DRIVE_C=/bbs" splits into the name, the value "/bbs" and the rest "DRIVE_C"; 9 is
    // the length of "ZIPGLASS_".
    std::string name = entry.substr(0, entry.find('=')), value = entry.substr(name.size() + 1);
    std::string rest = name.substr(9);
    if (rest.size() == 7 && rest.rfind("DRIVE_", 0) == 0 && isupper(rest[6])) {
      struct stat st;
      if (stat(value.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || value[0] != '/') {
        good = false;
        Fail(name + "=" + value + ": no such directory", "map the drive to an existing directory");
      }
    } else if (rest.size() == 4 && rest.rfind("COM", 0) == 0 && rest[3] >= '1' && rest[3] <= '4') {
      std::string error;
      // The setting is parsed here and the line is not opened; CheckLine does that for the port
      // the session uses. After the delete, the pointer is compared with null and not followed.
      HostLine* line = MakeHostLineFrom(value, &error);
      delete line;
      if (!line && !error.empty()) {  // none is no line, and no fault
        good = false;
        Fail(name + "=" + value + ": " + error, LineForms);
      }
    } else if (const Bound* b = BoundNamed(rest)) {
      char* end = nullptr;
      unsigned long long n = std::strtoull(value.c_str(), &end, 10);
      // strtoull takes "-1" and wraps it to a huge number, so the sign is tested by itself. *end
      // catches text after the digits, as in "12x", and a number too big for the type comes back
      // as the largest value, which is above each bound.
      if (value.empty() || *end || n == 0 || n > b->most || value[0] == '-') {
        good = false;
        Fail(name + "=" + value + " is not a number of " + b->unit,
             "write a whole number up to " + std::to_string(b->most) + ", or unset it");
      }
    } else if (rest == "CONSOLE") {
      // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
      int fd = open(value.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      bool tty = fd >= 0 && isatty(fd);
      if (fd >= 0) close(fd);
      if (!tty) {
        good = false;
        Fail(name + "=" + value + " is not a terminal the door can open",
             "name the sysop's terminal device, or unset it");
      }
    } else if (rest != "EMS" && rest != "FOSSIL" && rest != "ADAPTER" && rest != "TRACE" &&
               rest != "TRACE_FILE") {
      good = false;
      Fail("unknown variable " + name, "remove it or spell it as zipglass(1) lists it");
    }
  }
  // The loop above accepts the PC's switches by name; their values are judged here, by a PC that
  // starts with them.
  std::string refused = SwitchRefusal();
  if (!refused.empty()) {
    good = false;
    Fail(refused, "use one of the values it lists, or unset it");
  }
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd) || HostToDos(cwd).empty()) {
    good = false;
    Fail("no drive holds the current directory, where the door would start",
         "start the door in a directory a drive holds (see ZIPGLASS_DRIVE_<letter>)");
  }
  // Uses its own flag instead of CheckFailures, which may already hold failures from other checks.
  if (good) Ok("environment: the drives and every ZIPGLASS_ variable are sound");
}

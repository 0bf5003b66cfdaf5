// DOS services as typed calls. Every call returns a DOS error code (0 = done):
// 2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 6 invalid handle, 8 not enough memory, 15 invalid drive, 18 no more files,
// 32 sharing violation. Each call costs the program CallNs (pc/clock.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/hostif.h"
#include "pc/pstring.h"

struct Regs;

// File attributes.
constexpr uint8_t AttrReadOnly = 0x01, AttrHidden = 0x02, AttrSystem = 0x04, AttrVolumeId = 0x08,
                  AttrDirectory = 0x10, AttrArchive = 0x20, AttrAnyFile = 0x3F;

// Open modes: access in bits 0-2 (0 read, 1 write, 2 read/write), sharing in
// bits 4-6 (0 compatibility, 10h deny all, 20h deny write, 30h deny read,
// 40h deny none). Sharing holds between processes on the machine.
uint16_t DosOpen(const PString& path, uint8_t mode, uint16_t& handle);
uint16_t DosCreate(const PString& path, uint8_t attr, uint16_t& handle);  // truncates
// Creates a file only when no entry of that name exists (function 5Bh):
// 80 (file exists) otherwise, so two processes never empty each other's file.
uint16_t DosCreateNew(const PString& path, uint8_t attr, uint16_t& handle);
uint16_t DosClose(uint16_t handle);
uint16_t DosRead(uint16_t handle, void* buf, uint16_t count, uint16_t& got);
uint16_t DosWrite(uint16_t handle, const void* buf, uint16_t count, uint16_t& written);
// origin 0 start, 1 current, 2 end
uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t& position);
uint16_t DosFileSize(uint16_t handle, uint32_t& size);
// DOS date and time stamp of an open file (function 57h).
uint16_t DosGetFileTime(uint16_t handle, uint16_t& time, uint16_t& date);
// Whole-file lock, as DOS function 5Ch locks a region (used to hold a shared
// file exclusively for one append).
uint16_t DosLockFile(uint16_t handle, bool lock);
// Takes that lock, waiting at most ms of real time for another process to
// give it back: 33 (lock violation) when it is still held then, 1 when the
// file system keeps no locks.
uint16_t DosLockFileWait(uint16_t handle, uint32_t ms);
uint16_t DosDelete(const PString& path);
// Deletes directory + "\" + name, a path that may pass the 255 characters of
// a DOS text (a long host name in a node directory).
uint16_t DosDeleteIn(const PString& directory, const PString& name);
uint16_t DosGetAttr(const PString& path, uint8_t& attr);
uint16_t DosSetAttr(const PString& path, uint8_t attr);
uint16_t DosDup(uint16_t handle, uint16_t& copy);

struct SearchRec {
  // Search state (what DOS keeps in the DTA): the directory's listing and
  // the place in it of the entry found.
  uint32_t listing = 0;
  uint64_t place = 0;
  uint8_t attrMask = 0;
  PString pattern;
  std::string directory;  // host directory being searched, whole
  // The entry found.
  uint8_t attr = 0;
  uint16_t time = 0, date = 0;
  int32_t size = 0;
  PString name;  // as DOS shows it
};
// Wildcards * and ? in the last component; entries are given in the order
// they were made, as FAT keeps them, "." and ".." first in a subdirectory. Normal files always
// match; hidden, system, directory and volume-label entries only when the mask asks for them.
uint16_t DosFindFirst(const PString& pattern, uint8_t attrMask, SearchRec& rec);
uint16_t DosFindNext(SearchRec& rec);
// Starts the directory's listing now, as its first search would: what is
// made in it from then on is listed in the order it arrives.
void DosWatchDirectory(const PString& path);

uint8_t DosGetDrive();  // 0 = A
uint16_t DosSetDrive(uint8_t drive);
// The current directory of drive (0 = current, 1 = A) without drive letter
// and leading backslash, as function 47h gives it.
uint16_t DosGetCurDir(uint8_t drive, PString& dir);
uint16_t DosChDir(const PString& path);
uint16_t DosMkDir(const PString& path);
// Free bytes on drive (0 = current); -1 when the drive is invalid.
int64_t DosDiskFree(uint8_t drive);

void DosGetDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek);
void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
uint16_t DosVersion();  // major in the low byte, minor in the high byte, as function 30h

// The environment: NAME=value strings; GetEnvWhole looks up case-sensitively
// as DOS does, GetEnvNoCase without regard to case.
PString GetEnvNoCase(const PString& name);
void SetEnv(const PString& name, const PString& value);
// The same strings whole, as started programs get them: a host's PATH often
// runs past the 255 characters of a DOS text.
const std::vector<std::string>& EnvStrings();
// The value of name whole, for a value handed on to the host (COMSPEC);
// anyCase looks up without regard to case.
std::string GetEnvWhole(const PString& name, bool anyCase = false);

// The program's command-line parameters (ParamStr(0) is the program path).
int ParamCount();
PString ParamStr(int index);
void SetParams(int argc, const char* const* argv);

// Whether an entry of any attribute matches path; its size (-1 when none).
bool DirEntryExists(const PString& path);
int32_t DirEntrySize(const PString& path);

// Load and execute (function 4Bh, AL = 0): DS:DX the ASCIIZ program path,
// ES:BX the parameter block (environment, command tail, two FCBs). The
// program is loaded into the free memory. With the console output vector
// (INT 29h) taken over by the caller the child's output goes through it;
// otherwise the child gets the sysop's terminal when the console is one.
void DosLoadAndExecute(Regs& r, bool outputHooked);
// A command tail holds at most 126 characters; a longer one (a host value,
// passed whole) has the length byte 7Fh and runs to its CR.
constexpr int DosCommandTailMax = 126;
constexpr uint8_t DosLongTailMark = 0x7F;
// Called about ten times a second while a child whose output the caller
// took over runs (as a DOS program would hook the timer for it). Null:
// nothing is watched.
extern void (*DosChildWatch)();
// Ends the running child and everything it started (from DosChildWatch).
void DosEndChild();

// Set by INT 21h for the typed call it makes: its Intr has paid for it.
extern bool DosCallPaid;

void DosReset();

// DOS paths on a Linux host: drive letters map to host directories
// (ZIPGLASS_DRIVE_<LETTER>; C: is "/" unless mapped elsewhere, and then Z: is
// "/" unless mapped too, so every host directory has a DOS form as under
// Wine), "\" and "/" both separate,
// names are found whatever their case, and the current directory reads back in
// DOS form. Only lookups (readdir, lstat): nothing is followed or created,
// and a file is opened only for a caller that opens it next.
#pragma once
#include <string>
#include <string_view>

// Host directory of a drive (no trailing "/" except for "/"); empty when the
// drive is not mapped.
std::string DriveRoot(char letter);

// The current drive letter (upper case). Starts as the drive whose root holds
// the host's working directory, else C.
char DosCurrentDrive();
// 0, or 15 (invalid drive) when the drive is not mapped or its current
// directory cannot be entered (the drive is left as it was).
int DosSetDrive(char letter);
// Current directory of a drive (0 = the current drive) in DOS form, without
// the drive and without a leading backslash ("SBBS\NODE1"; "" at the root).
// 0, or 15 when the drive is not mapped or the host's working directory lies
// outside every drive (it is never reported as some drive's root).
int DosCurrentDir(char drive, std::string& dir);
// 0, or 3 (path not found) when the path is not an existing directory.
int DosChangeDir(std::string_view dosPath);
// "C:\X\Y" for a host path inside a drive root (the longest root wins);
// empty when no drive holds it.
std::string HostToDos(const std::string& hostPath);

// Resolves a DOS path (or a host path starting with "/") to a host path.
// Returns 0, 3 (a directory on the way is missing) or 15 (invalid drive).
// A last name that does not exist is appended as written.
int ResolveDosPath(std::string_view dosPath, std::string& hostPath);
// The same for a caller that opens the file next: when every name is spelt
// as written and none is a link, the check that says so opens it with flags
// (O_NOFOLLOW and O_CLOEXEC added) and fd holds it; else fd is -1 and the
// caller opens hostPath itself.
int ResolveDosPathOpen(std::string_view dosPath, int flags, std::string& hostPath, int& fd);

// Forgets the current drive and the remembered directories of other drives
// (tests change the drive map between cases).
void DosPathReset();

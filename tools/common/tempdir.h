// The stand-ins' temporary directories live in one directory of the user's
// own below $TMPDIR, so looking for orphans reads only ours, however full
// the shared directory is. A run's directory is named for its owner; those
// of owners killed before they could clean up are swept away by the next run.
#pragma once
#include <string>

// $TMPDIR/zipglass-unpack-<uid>.
std::string UserTempDir();

// Opens the user's directory, making it if need be. Only a real directory
// (never a link) that belongs to this user and that no one else may enter
// is used. -1 with a reason otherwise.
int OpenUserTempDir(std::string& why);

// Removes the directories of runs whose owner is gone.
void RemoveOrphans(int userFd);

// Makes this run's directory in the user's one; its name, or "" with errno
// set.
std::string MakeRunDir(int userFd);

// Whether the file system of fd has (nearly) no room left, as a write that
// failed for want of room leaves it. The stand-ins cannot tell which member
// such a write cut short.
bool NoRoomLeft(int fd);

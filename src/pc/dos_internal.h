// Pieces the DOS service files share among themselves.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "pc/pstring.h"

// Resolves a DOS path for a file service: 0 or 3 (an invalid drive reads as
// a missing path, as the file functions report it).
uint16_t DosResolve(const PString& path, std::string& host);
// The same for a service that opens the file next: fd is the file opened
// with flags when the resolving could open it at once, else -1.
uint16_t DosResolveOpen(const PString& path, int flags, std::string& host, int& fd);
// DOS attribute of a directory entry found by lstat (10h, 01h or 20h).
uint8_t DosAttrOf(const struct stat& st);
// DOS time and date stamp of a host time (local time, clamped to 1980..2107).
void DosStamp(time_t t, uint16_t& time, uint16_t& date);
// Fills the environment from the host's; forgets the parameters.
void DosEnvReset();
// Forgets every search in progress.
void DosFindReset();

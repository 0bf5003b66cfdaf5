// Pieces the DOS service files share among themselves.
#pragma once
#include <cstdint>
#include <string>

#include "pc/hostif.h"
#include "pc/pstring.h"

// What a DOS service costs the program: CallNs once per call, whether the
// door calls the typed function or INT 21h, whose Intr has paid already.
void DosCallSpend();
// Resolves a DOS path for a file service: 0 or 3 (an invalid drive reads as
// a missing path, as the file functions report it).
uint16_t DosResolve(const PString& path, std::string& host);
// DOS attribute of a directory entry (10h, 01h or 20h).
uint8_t DosAttrOf(const HostEntry& entry);
// DOS time and date stamp of a local time, clamped to 1980..2107.
void DosStamp(const DateTime& t, uint16_t& time, uint16_t& date);
// Fills the environment from the host's; forgets the parameters.
void DosEnvReset();

// Text files opened straight through DOS with the access and sharing bits
// of FileOpenMode, so several nodes can read and append the same files. An
// open for appending holds the file against other appenders until its close.
#pragma once
#include <cstdint>

#include "pc/pstring.h"
#include "pc/textfile.h"

// One per text-file variable: the text layer's record, with this module's
// handlers in it.
using SharedTextFile = TextRec;

constexpr uint16_t SharedBufferSize = 128;

// How long an append waits for another node's append to end.
extern uint32_t SharedHoldWaitMs;

// Binds f to name; nothing is opened.
void AssignShared(SharedTextFile& f, const PString& name);
// Device handlers the text layer calls; each returns 0 or a DOS error code.
uint16_t SharedOpen(SharedTextFile& f);
uint16_t SharedAppendSetup(SharedTextFile& f);
uint16_t SharedRead(SharedTextFile& f);
uint16_t SharedWrite(SharedTextFile& f);
uint16_t SharedFlush(SharedTextFile& f);
uint16_t SharedClose(SharedTextFile& f);

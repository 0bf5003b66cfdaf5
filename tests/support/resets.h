#pragma once
#include <cstdint>

// Puts every global record of the door back to its start values; each
// module adds its own reset here.
void ResetDoorRecords();

// A running session as the door start-up leaves it, without a drop file:
// JOHN SMITH on node 1 with timeLeft minutes, the start time read from the
// PC's clock; a remote session has COM1 open. Runs on the host already set.
void StartDoorSession(bool local, int16_t timeLeft);

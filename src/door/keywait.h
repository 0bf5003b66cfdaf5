// The door's only wait loop and the session watch that runs inside it.
#pragma once
#include <cstdint>

void ElapsedSince(uint32_t h0, uint32_t m0, uint32_t s0, uint16_t& hours, uint16_t& minutes,
                  uint16_t& seconds);
int16_t MinutesRemaining();
void WaitForKey(char& key);
void InactivityWarning();
void TimeLimitEnd();
void RemoveInUseFlag();
// The session ends for a lost carrier: a local message, INUSE.FLG deleted, exit 0.
[[noreturn]] void CarrierLoss();
void DoorExitRoutine();
// Puts DoorExitRoutine in front of the exit handlers installed so far.
void InstallDoorExitRoutine();
void ResetKeyWait();

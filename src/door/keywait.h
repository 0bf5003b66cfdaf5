// The door's only wait loop and the session watch that runs inside it.
#pragma once
#include <cstdint>

void ElapsedSince(uint32_t h0, uint32_t m0, uint32_t s0, uint16_t& hours, uint16_t& minutes,
                  uint16_t& seconds);
int16_t MinutesRemaining();
void WaitForKey(char& key);
void InactivityWarning();
// The session's time is up (with the time limit on).
bool TimeLimitReached();
void TimeLimitEnd();
// The serial layer's watch while a send waits for the line (SerialSendWatch).
bool WatchWhileSending(bool firstTurn);
// Ends the session for a caller who hung up.
[[noreturn]] void CarrierLoss();
// Ends the session when the sysop's console is lost, as a carrier loss
// ends it, with nothing more for the console (ConsoleLostHandler).
[[noreturn]] void ConsoleLoss();
void RemoveInUseFlag();
void DoorExitRoutine();
// Puts DoorExitRoutine in front of the exit handlers installed so far.
void InstallDoorExitRoutine();
void ResetKeyWait();

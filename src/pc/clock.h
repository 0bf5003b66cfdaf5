// The PC's one time base: emulated nanoseconds since power-on. The
// program's own work moves it (each port access, interrupt and call costs
// a little), and it jumps forward while the program waits. Devices read it
// and schedule their events on it. It may run far ahead of wall time: a
// program that waits for its own transmitter costs no host time.
#pragma once
#include <cstdint>

using PcTime = uint64_t;  // nanoseconds
constexpr PcTime PcNever = ~PcTime{0};
constexpr PcTime PcMs = 1000000;

// What the program's steps cost: an ISA bus cycle for a port access,
// taking a hardware interrupt, a call of a BIOS or DOS service, a character
// the console writes.
constexpr uint32_t PortAccessNs = 1000, InterruptNs = 2000, CallNs = 5000, ConsoleCharNs = 1000;

PcTime ClockNow();
// The program's work: time passes, and events that fall due run.
void ClockSpend(uint32_t ns);

// An event a device schedules. Outside: a look at the host (the caller's
// line), which an idle wait leaves to the host's own wake-ups.
struct ClockEvent {
  void (*fire)(ClockEvent& self) = nullptr;
  void* owner = nullptr;
  bool outside = false;
  PcTime at = PcNever;
};
void ClockAt(ClockEvent& e, PcTime at);  // schedules it (again)
void ClockCancel(ClockEvent& e);

// A poll that found nothing new since the last: the clock moves on to the
// next event. A program that has found nothing new for a while waits in the
// host instead, until a key, the caller's line or the next second.
void ClockNothingNew();
// Something new reached the program or left it: it is not idle.
void ClockProgress();
// How many times that happened so far: a poll that finds the count where
// its last look left it is the same poll again.
uint64_t ClockProgressCount();
// How many times the program has waited so far: a device's poll after a
// wait is not the same poll again.
uint64_t ClockWaits();
// The program gives time away for up to ms (a released time slice), ended
// early by a key or the caller's line; the devices' events run in order.
void ClockIdle(uint32_t ms);
// The program waits ms (a delay), all of it.
void ClockDelay(uint32_t ms);

// The host spent ms on something the PC does not see (a program it
// started runs): the PC's time passes as well.
void ClockHostTimePassed(uint64_t ms);

// Power-on: time 0, no events. Devices schedule theirs again.
void ClockReset();

#include "pc/clock.h"

#include "pc/cpu.h"
#include "pc/hostif.h"
#include "pc/trace.h"

namespace {
PcTime now = 0;
// When the program last found or made something new.
PcTime lastProgress = 0;
uint64_t progressCount = 0;
// The earliest event, so that the work between events costs one compare.
PcTime nextDue = PcNever;
uint64_t waits = 0;

// Every device's events: a few cards and drivers, so a list is enough.
constexpr int MaxEvents = 16;
ClockEvent* events[MaxEvents];
int eventCount = 0;

// How long a program may poll with nothing new before its polls wait in
// the host: longer than a key wait's passes between two released time
// slices, so those stay a busy poll as on a PC. Such a wait lasts until
// the next second, or IdleWaitMs when the console or the line cannot wake
// it (they have no descriptor), so that their news is soon seen.
constexpr PcTime IdleAfter = 50 * PcMs;
constexpr uint32_t IdleWaitMs = 50;
// Without an event of the devices' own, a poll that found nothing moves
// this far: a look outside comes when it is due, not sooner.
constexpr PcTime EmptyStep = 10000;

void FindNextDue() {
  nextDue = PcNever;
  for (int i = 0; i < eventCount; i++)
    if (events[i]->at < nextDue) nextDue = events[i]->at;
}

// The next event of the devices' own (not a look outside).
PcTime NextInside() {
  PcTime t = PcNever;
  for (int i = 0; i < eventCount; i++)
    if (!events[i]->outside && events[i]->at < t) t = events[i]->at;
  return t;
}

// Fires what has fallen due, earliest first; an event that schedules
// itself again does so after now.
void RunDue() {
  while (nextDue <= now) {
    ClockEvent* first = nullptr;
    for (int i = 0; i < eventCount; i++)
      if (events[i]->at <= now && (!first || events[i]->at < first->at)) first = events[i];
    if (!first) break;
    first->at = PcNever;
    FindNextDue();
    first->fire(*first);
  }
}

// Moves to t event by event, serving what each raised as the processor
// would between two instructions.
void MoveTo(PcTime t) {
  while (nextDue <= t) {
    if (nextDue > now) now = nextDue;
    RunDue();
    if (InterruptsEnabled()) ServiceInterrupts();
  }
  if (t > now) now = t;
}

// Waits in the host up to ms; the time waited passes on the clock. Returns
// the milliseconds waited.
uint64_t WaitInHost(uint32_t ms) {
  uint64_t before = TheClock->Millis();
  HostWait(ms);
  uint64_t waited = TheClock->Millis() - before;
  if (Tracing(TraceClock))
    Trace(TraceClock, "waited %llu ms of %u", static_cast<unsigned long long>(waited), ms);
  ClockHostTimePassed(waited);
  return waited;
}
}  // namespace

PcTime ClockNow() { return now; }

void ClockSpend(uint32_t ns) {
  now += ns;
  if (now >= nextDue) RunDue();
}

void ClockAt(ClockEvent& e, PcTime at) {
  int i = 0;
  while (i < eventCount && events[i] != &e) i++;
  if (i == eventCount && eventCount < MaxEvents) events[eventCount++] = &e;
  e.at = at;
  if (at < nextDue) nextDue = at;
}

void ClockCancel(ClockEvent& e) {
  e.at = PcNever;
  FindNextDue();
}

void ClockProgress() {
  lastProgress = now;
  progressCount++;
}

uint64_t ClockProgressCount() { return progressCount; }

uint64_t ClockWaits() { return waits; }

void ClockHostTimePassed(uint64_t ms) {
  waits++;
  // What the host has now may have come at any moment of that time: the
  // devices look outside as it begins, and take it in as it goes.
  for (int i = 0; i < eventCount; i++)
    if (events[i]->outside && events[i]->at > now && events[i]->at != PcNever) events[i]->at = now;
  FindNextDue();
  MoveTo(now + ms * PcMs);
}

void ClockNothingNew() {
  PcTime inside = NextInside();
  if (inside != PcNever) return MoveTo(inside);
  if (now - lastProgress < IdleAfter) {
    PcTime step = now + EmptyStep;
    return MoveTo(nextDue < step ? nextDue : step);
  }
  // Waiting for the outside: until a key, the line, or the next second.
  uint32_t ms = HostMsToNextSecond();
  bool wakes = TheConsole->PollFd() >= 0 && (!ActiveLine || ActiveLine->PollFd() >= 0);
  WaitInHost(wakes || ms < IdleWaitMs ? ms : IdleWaitMs);
}

void ClockIdle(uint32_t ms) {
  WaitInHost(ms);
  lastProgress = now;
}

void ClockDelay(uint32_t ms) {
  for (uint64_t waited = 0; waited < ms;) {
    uint64_t w = WaitInHost(static_cast<uint32_t>(ms - waited));
    waited += w ? w : 1;  // a host that lets no time pass still moves the PC on
    if (!w) MoveTo(now + PcMs);
  }
  lastProgress = now;
}

void ClockReset() {
  now = lastProgress = 0;
  progressCount = waits = 0;
  for (int i = 0; i < eventCount; i++) events[i]->at = PcNever;
  eventCount = 0;
  nextDue = PcNever;
}

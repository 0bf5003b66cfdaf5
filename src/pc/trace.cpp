/*
 * Reads which kinds of event to trace, and formats each event as a line stamped with emulated
 * time. TraceReset turns the setting into the bits of TraceKinds; Trace does not test them, so a
 * caller must do that first. Trace and PcNotice share Write, which hands the line to TheFiles.
 */
#include "pc/trace.h"

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/hostif.h"
#include "pc/pstring.h"

uint8_t TraceKinds = 0;

namespace {
std::set<std::string> noticed;

uint8_t KindsNamed(const char* list) {
  static const struct {
    const char* name;
    TraceKind kind;
  } names[] = {
      {"ports", TracePorts}, {"irq", TraceIrq}, {"line", TraceLine}, {"clock", TraceClock}};
  uint8_t kinds = 0;
  std::string s = list;
  // With "irq,line" at goes 0, 4, 9 and the loop stops past the size 8.
  for (size_t at = 0; at <= s.size();) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    std::string word = s.substr(at, comma - at);
    bool known = word.empty();
    for (const auto& n : names)
      if (SameNoCase(word, n.name) || SameNoCase(word, "all")) {
        kinds = static_cast<uint8_t>(kinds | n.kind);
        known = true;
      }
    // A misspelt kind would trace nothing while the sysop waits for lines.
    if (!known) {
      std::fprintf(stderr, "ZIPGLASS_TRACE: unknown value \"%s\" (ports, irq, line, clock, all)\n",
                   word.c_str());
      Halt(1);
    }
    at = comma + 1;
  }
  return kinds;
}

// One line: the emulated time in seconds to the microsecond, the kind, the event.
void Write(const char* kind, const char* format, va_list args) {
  PcTime t = ClockNow();
  char head[64];
  // Nanoseconds split in two: 1234567890 prints as 1.234567.
  std::snprintf(head, sizeof head, "%llu.%06llu %s ",
                static_cast<unsigned long long>(t / 1000000000),
                static_cast<unsigned long long>(t / 1000 % 1000000), kind);
  // Measuring uses up an argument list, so it works on a copy and args stays fresh for the real
  // formatting.
  va_list measure;
  va_copy(measure, args);
  int size = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string event(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  std::vsnprintf(event.data(), event.size() + 1, format, args);
  TheFiles->TraceLine(head + event);
}
}  // namespace

void Trace(TraceKind k, const char* format, ...) {
  static const char* const kindNames[] = {"ports", "irq", "line", "clock"};
  va_list args;
  va_start(args, format);
  // The lowest set bit picks the name, so k must not be 0 and the names must follow the bit order.
  Write(kindNames[__builtin_ctz(static_cast<unsigned>(k))], format, args);
  va_end(args);
}

namespace {
void TraceNotice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write("notice", format, args);
  va_end(args);
}
}  // namespace

void PcNotice(const char* text) {
  // A text already in the set is dropped, so a repeated notice shows once until TraceReset clears
  // the set.
  if (!noticed.insert(text).second) return;
  TheConsole->Notice(text);
  if (TraceKinds) TraceNotice("%s", text);
}

void TraceReset() {
  std::string list = HostVariable("ZIPGLASS_TRACE");
  TraceKinds = list.empty() ? 0 : KindsNamed(list.c_str());
  noticed.clear();
}

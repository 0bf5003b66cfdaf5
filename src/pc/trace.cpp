#include "pc/trace.h"

#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/hostif.h"

uint8_t TraceKinds = 0;

namespace {
FILE* traceFile = nullptr;
std::set<std::string> noticed;

uint8_t KindsNamed(const char* list) {
  static const struct {
    const char* name;
    TraceKind kind;
  } names[] = {
      {"ports", TracePorts}, {"irq", TraceIrq}, {"line", TraceLine}, {"clock", TraceClock}};
  uint8_t kinds = 0;
  std::string s = list;
  for (size_t at = 0; at <= s.size();) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    std::string word = s.substr(at, comma - at);
    bool known = word.empty();
    for (const auto& n : names)
      if (!strcasecmp(word.c_str(), n.name) || !strcasecmp(word.c_str(), "all")) {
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

FILE* OpenTraceFile() {
  const char* name = std::getenv("ZIPGLASS_TRACE_FILE");
  if (!name || !*name) {
    if (!isatty(2)) return stderr;
    name = "zipglass.trace";
  }
  FILE* f = std::fopen(name, "a");
  if (f) setvbuf(f, nullptr, _IOLBF, 0);
  return f ? f : stderr;
}

// One line: the emulated time in seconds to the microsecond, the kind, the event.
void Write(const char* kind, const char* format, va_list args) {
  if (!traceFile) traceFile = OpenTraceFile();
  PcTime t = ClockNow();
  std::fprintf(traceFile, "%llu.%06llu %s ", static_cast<unsigned long long>(t / 1000000000),
               static_cast<unsigned long long>(t / 1000 % 1000000), kind);
  std::vfprintf(traceFile, format, args);
  std::fputc('\n', traceFile);
}
}  // namespace

void Trace(TraceKind k, const char* format, ...) {
  static const char* const kindNames[] = {"ports", "irq", "line", "clock"};
  va_list args;
  va_start(args, format);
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
  if (!noticed.insert(text).second) return;
  TheConsole->Notice(text);
  if (TraceKinds) TraceNotice("%s", text);
}

void TraceReset() {
  if (traceFile && traceFile != stderr) std::fclose(traceFile);
  traceFile = nullptr;
  const char* list = std::getenv("ZIPGLASS_TRACE");
  TraceKinds = list ? KindsNamed(list) : 0;
  noticed.clear();
}

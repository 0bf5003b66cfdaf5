// A trace for "why is this byte late": ZIPGLASS_TRACE names the kinds of
// event to write (ports, irq, line, clock, or any of them joined by
// commas), one line each with its emulated time, to ZIPGLASS_TRACE_FILE
// (standard error when it is not a terminal, else zipglass.trace).
// Off, a trace point costs one test of a global.
#pragma once
#include <cstdint>

enum TraceKind : uint8_t { TracePorts = 1, TraceIrq = 2, TraceLine = 4, TraceClock = 8 };
extern uint8_t TraceKinds;
inline bool Tracing(TraceKind k) { return TraceKinds & k; }
[[gnu::format(printf, 2, 3)]] void Trace(TraceKind k, const char* format, ...);

// A feature a program uses that the PC does not have: named once on the
// sysop's console and in the trace, never dropped silently.
void PcNotice(const char* text);

// Reads ZIPGLASS_TRACE again; forgets which notices were given.
void TraceReset();

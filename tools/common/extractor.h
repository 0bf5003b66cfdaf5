// One run of a Debian extractor in the stand-in's temporary directory: a
// process group of its own that dies with the stand-in, writes confined to
// the directory and reads to what it needs, every write metered, its output
// passed on through ToolWrite.
#pragma once
#include <signal.h>

#include <string>
#include <vector>

#include "meter.h"

enum class Ended { Exited, Signal, OverLimit };
// What ended an extractor that took more than its share of the machine.
enum class Bound { None, Memory, Cpu };

struct ExtractorResult {
  Ended ended = Ended::Exited;
  int code = 1;         // exit status; 128 + signal when killed
  bool killed = false;  // ended by a signal
  Bound bound = Bound::None;
  bool missing = false;  // the program could not be started at all
  int startErrno = 0;    // why, when missing
};

// The most one extractor may take: resident memory, watched while it runs,
// and processor time, which the kernel ends.
struct ExtractorBounds {
  uint64_t memory;
  unsigned cpuSeconds;
};

// Runs args (args[0] looked up on PATH) in dir (open as tmpFd), with the
// archive (a host path, open as archiveFd) as descriptor 3, waiting with
// openMask.
ExtractorResult RunExtractor(const std::vector<std::string>& args, int tmpFd,
                             const std::string& dir, const std::string& archive, int archiveFd,
                             const sigset_t& openMask, const ExtractorBounds& bounds, Meter& meter);

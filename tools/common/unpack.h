// Shared body of the archiver stand-ins: resolve the DOS paths, run a Debian
// extractor in a private temporary directory, and move only regular files,
// flattened and with clean names, into the target directory.
#pragma once
#include <string>
#include <vector>

// One Debian extractor, as a stand-in runs it: always keeping the archive's
// folders (the moves flatten them, giving equal names a numeric tail) and
// never replacing one member by another.
struct ExtractorCommand {
  // argv[0] is looked up on PATH; "{A}" stands for the archive's path,
  // "{FD}" for the archive open as descriptor 3.
  std::vector<std::string> argv;
  const char* package;          // the Debian package that installs it
  std::vector<int> okCodes{0};  // exit codes of a run that unpacked everything
  bool emptyFails = false;      // a run that unpacked nothing has not read the archive
};

// Rows of the stand-ins' table.
struct ArchiverJob {
  const char* toolName;               // for messages ("PKUNZIP")
  std::vector<std::string> commands;  // accepted command words, upper case ("E"); empty: none
  // Extractors to try in order: the next one runs when one is missing or
  // fails before it has unpacked everything.
  std::vector<ExtractorCommand> extractors;
  bool takesWildcard = false;  // "*.*" may follow the target (ARJ)
};

// The stand-ins' exit codes, besides 0 (all unpacked), 1 (a bad command
// line or no temporary directory) and 126 and 127 (no extractor could be
// run). The last line of output says why.
constexpr int kOverLimit = 3;  // past a limit (the unpack caps, memory, time): nothing was unpacked
constexpr int kNotWhole = 4;   // not unpacked whole: what was not is left out

// Runs the whole job on the tool's arguments (argv without argv[0]) and
// returns the tool's exit code.
int RunStandIn(const ArchiverJob& job, int argc, char** argv);

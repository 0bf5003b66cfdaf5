// Shared body of the archiver stand-ins: resolve the DOS paths, run a Debian
// extractor in a private temporary directory, and move only regular files,
// flattened and with clean names, into the target directory.
#pragma once
#include <string>
#include <vector>

struct ExtractorCommand {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
};

// unar, as the stand-ins run it: into the current directory, never asking,
// no folder of its own, and an archive inside the archive left packed.
inline const ExtractorCommand kUnarCommand{
    {"unar", "-f", "-D", "-nr", "-k", "skip", "-o", ".", "{FD}"}};

struct ArchiverJob {
  const char* toolName;               // for messages ("PKUNZIP")
  std::vector<std::string> commands;  // accepted command words, upper case ("E"); empty: none
  // Extractors to try in order; "{A}" in an argument stands for the
  // archive's path, "{FD}" for the archive open as descriptor 3.
  std::vector<ExtractorCommand> extractors;
  bool takesWildcard = false;  // "*.*" may follow the target (ARJ)
};

// The stand-ins' own exit codes, besides 1 (a bad command line or no
// temporary directory), 126 and 127 (no extractor could be run) and the
// extractor's own code. The last line of output says why.
constexpr int kOverLimit = 3;  // past a limit: nothing was unpacked
constexpr int kNotWhole = 4;   // a member could not be written whole; it is left out

// Runs the whole job on the tool's arguments (argv without argv[0]) and
// returns the tool's exit code.
int RunStandIn(const ArchiverJob& job, int argc, char** argv);

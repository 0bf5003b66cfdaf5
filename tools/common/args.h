// A stand-in's command line, as the door writes it: switches, a command word
// for some tools, the archive, the target directory and, for ARJ, "*.*".
#pragma once
#include <string>
#include <vector>

struct ArchiverJob;

struct StandInArgs {
  std::string archiveDos, targetDos;  // as given
  std::string archive;                // host path
  int archiveFd = -1, targetFd = -1;
};

// Reads and checks the words and opens the archive and the target; false
// (with the tool's message said) when they do not make an extraction.
bool ReadStandInArgs(const ArchiverJob& job, int argc, char** argv, StandInArgs& args);

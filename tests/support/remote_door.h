// The real program for a caller on a loopback TCP line, as a board starts
// it: the door listens on ZIPGLASS_COM<n>, the caller connects, and the
// sysop's console is a pipe the test reads.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "loopback.h"

struct DoorRun {
  pid_t pid = -1;
  std::string consoleFile;  // the door's standard output: the sysop's console as lines
  std::string screen;       // its contents once the door has ended
  std::string errors;       // its standard error, once the door has ended
  int code = -1;
  std::string program;  // the door to start; the build's zipglass when empty
  // Starts the door in dir with args and NAME=value settings added to
  // the environment.
  bool Start(const std::string& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& env);
  // Waits for the end within seconds (killed after); reads the console.
  int Wait(int seconds = 60);
};

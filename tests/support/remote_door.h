// The real program for a caller on a loopback TCP line, as a board starts
// it: the door listens on ZIPGLASS_COM<n>, the caller connects, and the
// sysop's console is a pipe the test reads.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

int FreeLoopbackPort();

// The caller's end of the line: everything received so far.
struct LoopbackCaller {
  int fd = -1;
  std::string got;
  bool closed = false;
  // Connects within seconds; false when nobody listens.
  bool Connect(int port, int seconds);
  // Reads until text appears at or after from (or the door hangs up); the
  // deadline only keeps a broken door from hanging the test run.
  bool WaitFor(const std::string& text, size_t from = 0, int seconds = 30);
  // Reads at least n more bytes.
  bool Read(size_t n, int seconds = 30);
  void Send(const std::string& s);
  void HangUp();
};

struct DoorRun {
  pid_t pid = -1;
  std::string consoleFile;  // the door's standard output: the sysop's console as lines
  std::string screen;       // its contents once the door has ended
  int code = -1;
  // Starts bin/zipglass in dir with args and NAME=value settings added to
  // the environment.
  bool Start(const std::string& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& env);
  // Waits for the end within seconds (killed after); reads the console.
  int Wait(int seconds = 60);
};

// The far end of a caller's line in end-to-end tests: a loopback TCP
// connection to the real program (or a pipe or a terminal's master side),
// and the real program's exit as a child of the test.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>

int FreeLoopbackPort();
// A connection to the door listening on port, or -1 when nobody listens
// within seconds.
int ConnectWithin(int port, int seconds);

// The caller's end of the line: everything received so far.
struct LoopbackCaller {
  int fd = -1;
  std::string got;
  bool closed = false;

  LoopbackCaller() = default;
  explicit LoopbackCaller(int from) : fd(from) {}
  LoopbackCaller(const LoopbackCaller&) = delete;
  LoopbackCaller& operator=(const LoopbackCaller&) = delete;
  // The line moves with it; only one end closes it.
  LoopbackCaller(LoopbackCaller&& o) noexcept : fd(o.fd), got(std::move(o.got)), closed(o.closed) {
    o.fd = -1;
  }
  virtual ~LoopbackCaller();

  // Connects within seconds; false when nobody listens.
  bool Connect(int port, int seconds);
  // Reads until text appears at or after from (or the door hangs up); the
  // deadline only keeps a broken door from hanging the test run.
  bool WaitFor(const std::string& text, size_t from = 0, int seconds = 30);
  // Reads to the door's hang-up (or the deadline).
  void ToTheEnd() { WaitFor("\x01never sent\x01"); }
  // Reads at least n more bytes.
  bool Read(size_t n, int seconds = 30);
  // Takes in what arrives within ms.
  void ReadSome(int ms);
  // A short write fails the test: the caller's keys must all reach the door.
  void Send(const std::string& s);
  void HangUp();

 protected:
  // Called after new bytes have arrived: a terminal that answers queries.
  virtual void Received() {}
};

// Everything until the far end closes.
std::string ReadAllFrom(int fd);

// The exit code of a child, 128 + the signal that ended it, or -1 when it
// had not ended within seconds (it is killed then).
int ExitCodeWithin(pid_t pid, int seconds);

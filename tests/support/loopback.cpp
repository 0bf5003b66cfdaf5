/*
 * Gives end-to-end tests a caller on a real descriptor, with a deadline on its waits. A test asks
 * for a free port, starts the door on it and connects, with retries until the door listens. From
 * then on ReadSome is the one place that takes bytes in, adds them to got and calls Received.
 * WaitFor and Read loop over it in steps of 100 ms, and closed tells them that nothing more will
 * come.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {
using SteadyClock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the kernel pick a free one, which getsockname then tells.
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

int ConnectWithin(int port, int seconds) {
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  sockaddr_in a = Loopback(port);
  while (SteadyClock::now() < end) {
    // A new socket for each try, as one whose connect failed is not to be used again.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    usleep(20000);
  }
  return -1;
}

LoopbackCaller::~LoopbackCaller() {
  if (fd >= 0) close(fd);
}

bool LoopbackCaller::Connect(int port, int seconds) {
  fd = ConnectWithin(port, seconds);
  return fd >= 0;
}

void LoopbackCaller::ReadSome(int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return;
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) {
    // A terminal's master side gives an error rather than end of file when the far side is closed;
    // both count as a hang-up.
    closed = true;
    return;
  }
  got.append(buf, static_cast<size_t>(n));
  Received();
}

bool LoopbackCaller::WaitFor(const std::string& text, size_t from, int seconds) {
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  // Only what came since the last look, so a long transfer is not searched
  // over and over.
  while (got.find(text, from) == std::string::npos) {
    // The last bytes may hold the start of text: with 5 characters sought and 100 received, the
    // next search starts at 96.
    if (got.size() >= text.size()) from = std::max(from, got.size() - text.size() + 1);
    if (closed || SteadyClock::now() > end) return false;
    ReadSome(100);
  }
  return true;
}

bool LoopbackCaller::Read(size_t n, int seconds) {
  size_t want = got.size() + n;
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  while (got.size() < want) {
    if (closed || SteadyClock::now() > end) return false;
    ReadSome(100);
  }
  return true;
}

void LoopbackCaller::Send(const std::string& s) {
  if (write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size())) return;
  closed = true;
  ADD_FAILURE() << "the line took not all of " << s.size() << " bytes";
}

void LoopbackCaller::HangUp() {
  // Unread bytes make the close a reset, as a line that drops does.
  if (fd >= 0) close(fd);
  fd = -1;
  closed = true;
}

std::string ReadAllFrom(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

int ExitCodeWithin(pid_t pid, int seconds) {
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (SteadyClock::now() > end) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that no zombie stays behind.
      waitpid(pid, nullptr, 0);
      return -1;
    }
    usleep(10000);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

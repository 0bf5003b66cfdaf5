/*
 * Runs the built door program as a child process and plays the caller at the other end of its TCP
 * line. A test picks a free port, starts the door with its settings, connects, and exchanges text
 * until Wait collects the exit code. The door's standard output goes to a file, which Wait reads
 * after the child has ended, so screen is empty before that. Received bytes pile up in got and are
 * not removed, so a test can search from a position it remembers.
 */
#include "remote_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {
using SteadyClock = std::chrono::steady_clock;

void ReadSome(int fd, std::string& into, bool& closed, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return;
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0)
    closed = true;
  else
    into.append(buf, static_cast<size_t>(n));
}
}  // namespace

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool LoopbackCaller::Connect(int port, int seconds) {
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  while (SteadyClock::now() < end) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    close(fd);
    // Back to -1 after a failed try, so that HangUp does not close a number that is no longer its
    // own.
    fd = -1;
    usleep(20000);
  }
  return false;
}

bool LoopbackCaller::WaitFor(const std::string& text, size_t from, int seconds) {
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  // The text is looked for before the flag and the deadline, so words that came just before a
  // hang-up still count.
  while (got.find(text, from) == std::string::npos) {
    if (closed || SteadyClock::now() > end) return false;
    ReadSome(fd, got, closed, 100);
  }
  return true;
}

bool LoopbackCaller::Read(size_t n, int seconds) {
  size_t want = got.size() + n;
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  while (got.size() < want) {
    if (closed || SteadyClock::now() > end) return false;
    ReadSome(fd, got, closed, 100);
  }
  return true;
}

void LoopbackCaller::Send(const std::string& s) {
  if (write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size())) closed = true;
}

void LoopbackCaller::HangUp() {
  // Unread bytes make the close a reset, as a line that drops does.
  if (fd >= 0) close(fd);
  fd = -1;
  closed = true;
}

bool DoorRun::Start(const std::string& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
  consoleFile = dir + "/console.out";
  pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // 120 and 121 are the child's codes for a failed start: the directory could not be entered, or
    // the program not run.
    if (chdir(dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    int out = open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(null, 2);
    // putenv keeps the pointer and makes no copy; the strings in env live until execv takes them
    // over.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::string door = std::string(ZG_BINARY_DIR) + "/zipglass";
    std::vector<char*> argv{door.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(door.c_str(), argv.data());
    _exit(121);
  }
  return true;
}

int DoorRun::Wait(int seconds) {
  auto end = SteadyClock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (SteadyClock::now() > end) {
      kill(pid, SIGKILL);
      // The second wait collects the killed child and fills status, which then gives the code -1.
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  std::ifstream f(consoleFile, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  screen = ss.str();
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return code;
}

#include "host/lines.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/terminal.h"

namespace {

constexpr size_t MaxBuffered = 64 * 1024;

void IgnorePipeSignal(int) {}

// A write to a closed pipe or terminal returns EPIPE instead of ending the
// program. A handler (not SIG_IGN) so programs we start get the default back.
void CatchSigpipe() {
  struct sigaction old{};
  sigaction(SIGPIPE, nullptr, &old);
  if (old.sa_handler != SIG_DFL) return;
  struct sigaction sa{};
  sa.sa_handler = IgnorePipeSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &sa, nullptr);
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// "[::1]" → "::1"
std::string Unbracket(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

// ---------------------------------------------------------------------------

FdLine::FdLine(int readFd, int writeFd, bool ownsFds) { Attach(readFd, writeFd, ownsFds); }

FdLine::~FdLine() {
  Close();
  if (owns_) {
    if (rfd_ >= 0) close(rfd_);
    if (wfd_ >= 0 && wfd_ != rfd_) close(wfd_);
  }
}

void FdLine::Attach(int readFd, int writeFd, bool ownsFds) {
  rfd_ = readFd;
  wfd_ = writeFd;
  owns_ = ownsFds;
}

bool FdLine::Open() {
  if (rfd_ < 0 || wfd_ < 0) return false;
  if (fcntl(rfd_, F_GETFL) < 0 || fcntl(wfd_, F_GETFL) < 0) return false;
  if (everUp_ && !up_) return false;  // the caller has gone
  if (!everUp_) {
    CatchSigpipe();
    struct stat st{};
    socket_ = fstat(wfd_, &st) == 0 && S_ISSOCK(st.st_mode);
    tty_ = isatty(rfd_);
  }
  if (tty_ && !raw_) {
    if (!TtyEnterRaw(rfd_, TtyKind::Line)) return false;
    raw_ = true;
    if (speed_) TtySetSpeed(rfd_, speed_);
    int bits = 0;
    modemLines_ = ioctl(rfd_, TIOCMGET, &bits) == 0;
    TtyHangupIsCarrierLoss();
  }
  if (!everUp_) {
    everUp_ = up_ = true;
    Fill(true);
  }
  return true;
}

void FdLine::Close() {
  if (raw_) TtyLeaveRaw(rfd_);
  raw_ = false;
}

void FdLine::Drop() { up_ = false; }

void FdLine::ReadModemLines() {
  int bits = 0;
  if (ioctl(rfd_, TIOCMGET, &bits) != 0) return;
  dcd_ = bits & TIOCM_CAR;
  cts_ = bits & TIOCM_CTS;
}

// Reads what has arrived; at most one look per millisecond unless now is
// set, since the door's wait loop asks all the time.
void FdLine::Fill(bool now) {
  if (!up_) return;
  uint64_t ms = HostMonotonicMillis();
  if (!now && ms == lastPoll_) return;
  lastPoll_ = ms;
  if (modemLines_) ReadModemLines();
  if (in_.size() - inPos_ >= MaxBuffered) return;
  pollfd p{rfd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLNVAL) {
    Drop();
    return;
  }
  char buf[4096];
  ssize_t n = read(rfd_, buf, sizeof buf);
  if (n > 0) {
    if (inPos_ == in_.size()) {
      in_.clear();
      inPos_ = 0;
    }
    in_.append(buf, static_cast<size_t>(n));
  } else if (n == 0) {
    // A raw terminal reads 0 bytes when nothing is there; end of file is a hang-up.
    if (!tty_ || (p.revents & (POLLHUP | POLLERR))) Drop();
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    Drop();  // EIO after a terminal hang-up, ECONNRESET ...
  }
}

bool FdLine::Carrier() {
  Fill(false);
  return up_ && (!modemLines_ || dcd_);
}

bool FdLine::Readable() {
  if (inPos_ < in_.size()) return true;
  Fill(false);
  return inPos_ < in_.size();
}

int FdLine::ReadByte() {
  if (inPos_ >= in_.size()) Fill(false);
  if (inPos_ >= in_.size()) return -1;
  return static_cast<uint8_t>(in_[inPos_++]);
}

void FdLine::WriteByte(uint8_t b) {
  if (!up_) return;
  int waited = 0;
  for (;;) {
    ssize_t w = socket_ ? send(wfd_, &b, 1, MSG_NOSIGNAL) : write(wfd_, &b, 1);
    if (w == 1) return;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the fd non-blocking: wait for room, but not for ever.
      pollfd p{wfd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) == 0 && ++waited >= 30) {
        Drop();
        return;
      }
      continue;
    }
    Drop();  // EPIPE, ECONNRESET, EIO
    return;
  }
}

void FdLine::SetSpeed(long bps) {
  speed_ = bps;
  if (tty_ && up_) TtySetSpeed(rfd_, bps);
}

bool FdLine::ClearToSend() {
  if (!modemLines_) return true;
  Fill(false);
  return cts_;
}

// ---------------------------------------------------------------------------

bool DeviceLine::Open() {
  if (rfd_ < 0) {
    // Non-blocking so the open does not wait for carrier; reads and writes
    // block again afterwards (CLOCAL is set with raw mode).
    int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    Attach(fd, fd, true);
    if (!FdLine::Open()) return false;
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return true;
  }
  return FdLine::Open();
}

bool TcpConnectLine::Open() {
  if (rfd_ >= 0) return FdLine::Open();
  if (tried_) return false;
  tried_ = true;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(Unbracket(host_).c_str(), port_.c_str(), &hints, &res) != 0) return false;
  int fd = -1;
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd < 0) return false;
  NoDelay(fd);
  Attach(fd, fd, true);
  return FdLine::Open();
}

TcpListenLine::~TcpListenLine() {
  if (listenFd_ >= 0) close(listenFd_);
}

int TcpListenLine::Listen() {
  if (listenFd_ >= 0) return boundPort_;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  std::string host = Unbracket(host_);
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port_.c_str(), &hints, &res) != 0) return -1;
  for (addrinfo* a = res; a && listenFd_ < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      close(fd);
      continue;
    }
    listenFd_ = fd;
  }
  freeaddrinfo(res);
  if (listenFd_ < 0) return -1;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
  if (ss.ss_family == AF_INET) boundPort_ = ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  else if (ss.ss_family == AF_INET6) boundPort_ = ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return boundPort_;
}

bool TcpListenLine::Open() {
  if (rfd_ >= 0) return FdLine::Open();
  if (accepted_ || Listen() < 0) return false;
  int fd;
  do {
    fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  close(listenFd_);
  listenFd_ = -1;
  accepted_ = true;
  if (fd < 0) return false;
  NoDelay(fd);
  Attach(fd, fd, true);
  return FdLine::Open();
}

// ---------------------------------------------------------------------------

namespace {

std::string Setting(int port) {
  std::string name = "ZIPGLASS_COM" + std::to_string(port);
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// "HOST:PORT" split at the last colon; a bare "PORT" is on 127.0.0.1.
void HostPort(const std::string& s, std::string& host, std::string& port) {
  size_t c = s.rfind(':');
  if (c == std::string::npos) {
    host = "127.0.0.1";
    port = s;
  } else {
    host = s.substr(0, c);
    port = s.substr(c + 1);
  }
}

}  // namespace

HostLine* MakeHostLineFrom(const std::string& s) {
  if (s.empty() || s == "stdio") return new FdLine(0, 1, false);
  if (s == "none") return nullptr;
  if (StartsWith(s, "fd:")) {
    char* end = nullptr;
    long n = std::strtol(s.c_str() + 3, &end, 10);
    if (end == s.c_str() + 3 || *end || n < 0 || n > 65535) return nullptr;
    return new FdLine(static_cast<int>(n), static_cast<int>(n), false);
  }
  std::string host, port;
  if (StartsWith(s, "tcp-connect:")) {
    HostPort(s.substr(12), host, port);
    return new TcpConnectLine(host, port);
  }
  if (StartsWith(s, "tcp-listen:")) {
    HostPort(s.substr(11), host, port);
    return new TcpListenLine(host, port);
  }
  if (StartsWith(s, "/")) return new DeviceLine(s);
  return nullptr;
}

HostLine* MakeHostLine(int port) {
  std::string s = Setting(port);
  if (s.empty() && (port < 1 || port > 4)) return nullptr;
  return MakeHostLineFrom(s);
}

bool LineIsStdio(int port) {
  std::string s = Setting(port);
  if (s.empty()) return port >= 1 && port <= 4;
  return s == "stdio" || s == "fd:0" || s == "fd:1";
}

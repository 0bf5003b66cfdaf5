#include "host/lines.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/tty.h"

namespace {

constexpr size_t MaxBuffered = 64 * 1024;

void IgnorePipeSignal(int) {}

// A write to a closed pipe or terminal returns EPIPE instead of ending the
// program. A handler (not SIG_IGN) so programs we start get the default back.
void CatchSigpipe() {
  struct sigaction old {};
  sigaction(SIGPIPE, nullptr, &old);
  if (old.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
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
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

}  // namespace

// ---------------------------------------------------------------------------

FdLine::FdLine(int readFd, int writeFd, bool ownsFds, LineOptions options) : opt_(options) {
  Attach(readFd, writeFd, ownsFds);
}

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

bool FdLine::OpenFailed(const std::string& why) {
  if (failureSaid_) return false;
  failureSaid_ = true;
  std::string text = (name_.empty() ? std::string("the caller's line") : name_) +
                     ": cannot be opened: " + why + "\n";
  if (write(2, text.data(), text.size()) < 0) return false;
  return false;
}

bool FdLine::Open() {
  if (rfd_ < 0 || wfd_ < 0) return false;
  if (fcntl(rfd_, F_GETFL) < 0 || fcntl(wfd_, F_GETFL) < 0) return OpenFailed(strerror(errno));
  if (everUp_ && !up_) return false;  // the caller has gone
  if (!everUp_) {
    CatchSigpipe();
    struct stat st {};
    socket_ = fstat(wfd_, &st) == 0 && S_ISSOCK(st.st_mode);
    tty_ = isatty(rfd_);
    // Gathering makes the writes large; each should leave at once.
    if (socket_) NoDelay(wfd_);
  }
  if (tty_ && !raw_) {
    if (!TtyEnterRaw(rfd_, TtyKind::Line)) return OpenFailed(strerror(errno));
    raw_ = true;
    if (speed_) TtySetSpeed(rfd_, speed_);
    int bits = 0;
    modemLines_ = ioctl(rfd_, TIOCMGET, &bits) == 0;
    TtyHangupIsCarrierLoss();
  }
  if (!everUp_) {
    everUp_ = up_ = true;
    if (opt_.telnet) {
      out_ = TelnetCodec::Offer();
      PushOut(false);
    }
    Fill(true);
  }
  return true;
}

void FdLine::Close() {
  if (raw_) TtyLeaveRaw(rfd_);
  raw_ = false;
}

// The caller has gone: what was gathered for them goes nowhere.
void FdLine::Drop() {
  up_ = false;
  out_.clear();
  queued_ = 0;
}

void FdLine::ReadModemLines() {
  int bits = 0;
  if (ioctl(rfd_, TIOCMGET, &bits) != 0) return;
  dcd_ = bits & TIOCM_CAR;
  cts_ = bits & TIOCM_CTS;
}

// Reads what has arrived; at most one look per millisecond unless now is
// set, since the PC may look far more often on its own clock.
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
  uint8_t buf[4096];
  ssize_t n = read(rfd_, buf, sizeof buf);
  if (n > 0) {
    Take(buf, static_cast<size_t>(n));
  } else if (n == 0) {
    // A raw terminal reads 0 bytes when nothing is there; end of file is a hang-up.
    if (!tty_ || (p.revents & (POLLHUP | POLLERR))) Drop();
  } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    Drop();  // EIO after a terminal hang-up, ECONNRESET ...
  }
}

// Bytes from the far end: telnet commands out, UTF-8 to code page 437.
void FdLine::Take(const uint8_t* p, size_t n) {
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  const uint8_t* data = p;
  if (opt_.telnet) {
    scratch_.clear();
    size_t gathered = out_.size();
    telnet_.Feed(p, n, scratch_, out_);
    if (out_.size() != gathered) PushOut(false);
    data = reinterpret_cast<const uint8_t*>(scratch_.data());
    n = scratch_.size();
  }
  if (!opt_.utf8) {
    in_.append(reinterpret_cast<const char*>(data), n);
    return;
  }
  for (size_t i = 0; i < n; i++) utf8_.Feed(data[i], in_);
}

int FdLine::ReadByte() {
  if (!Readable()) return -1;
  return static_cast<uint8_t>(in_[inPos_++]);
}

void FdLine::WriteByte(uint8_t b) {
  if (!up_) return;
  if (out_.empty()) firstOut_ = lastPoll_;  // the clock of the last look is close enough
  if (opt_.utf8) {
    scratch_.clear();
    AppendCallerUtf8(b, scratch_);
    for (char c : scratch_) TelnetCodec::Escape(static_cast<uint8_t>(c), out_);  // no 0FFh in UTF-8
  } else if (opt_.telnet) {
    TelnetCodec::Escape(b, out_);
  } else {
    out_ += static_cast<char>(b);
  }
  // A writer that ignores CTS still loses nothing, but waits for room.
  if (out_.size() >= 256 * GatherBytes)
    PushOut(true);
  else if (out_.size() >= GatherBytes)
    PushOut(false);
}

void FdLine::PushOut(bool wait) {
  size_t done = 0;
  int stalls = 0;
  // Never blocks in a write, which may hold a fd shared with the board:
  // written is only what there is room for now. A socket's send says so
  // itself (MSG_DONTWAIT), so it is asked for room only after it had none.
  bool ask = !socket_;
  while (up_ && done < out_.size()) {
    if (ask) {
      pollfd q{wfd_, POLLOUT, 0};
      int r = poll(&q, 1, wait ? 1000 : 0);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) {
        if (!wait) break;
        if (++stalls >= 5) Drop();  // a caller that takes nothing for five seconds
        continue;
      }
    }
    const char* p = out_.data() + done;
    size_t n = out_.size() - done;
    ssize_t w = socket_ ? send(wfd_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT) : write(wfd_, p, n);
    if (w > 0) {
      done += static_cast<size_t>(w);
      stalls = 0;
      ask = !socket_;
    } else if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) break;
      ask = true;
    } else {
      Drop();  // EPIPE, ECONNRESET, EIO
    }
  }
  if (!up_) return;
  queued_ += done;  // in the kernel's queue until the next look says otherwise
  out_.erase(0, done);
  if (!out_.empty() && done > 0) firstOut_ = lastPoll_;
}

void FdLine::SetSpeed(long bps) {
  speed_ = bps;
  if (tty_ && up_) TtySetSpeed(rfd_, bps);
}

size_t FdLine::Queued() {
  int n = 0;
  // SIOCOUTQ and TIOCOUTQ are one request: a socket's or a terminal's
  // unsent bytes; a pipe tells what is in it.
  if (ioctl(wfd_, TIOCOUTQ, &n) != 0 && ioctl(wfd_, FIONREAD, &n) != 0) return 0;
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void FdLine::Look() {
  Fill(false);
  if (!up_) return;
  // A door busy elsewhere still sends within a few milliseconds.
  if (out_.size() >= GatherBytes || (!out_.empty() && lastPoll_ - firstOut_ >= GatherMs))
    PushOut(false);
  if (!up_) return;
  // The kernel's queue, asked at most once a millisecond while there is
  // room, at every look while there was none.
  if (!lastCts_ || lastPoll_ != queuedAt_) {
    queued_ = Queued();
    queuedAt_ = lastPoll_;
  }
  bool room = out_.size() + queued_ < RoomBytes;
  lastCts_ = (!modemLines_ || cts_) && room;
}

// While the caller has not taken what the door sent, the line is looked
// at again soon, so the door learns of the room as it comes; bytes of the caller's it holds want a
// look at once.
int FdLine::WaitHintMs() {
  if (inPos_ < in_.size()) return 0;
  return up_ && (!lastCts_ || !out_.empty()) ? 2 : -1;
}

// ---------------------------------------------------------------------------

bool DeviceLine::Open() {
  if (rfd_ < 0) {
    // Non-blocking so the open does not wait for carrier; reads and writes
    // block again afterwards (CLOCAL is set with raw mode).
    int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenFailed(strerror(errno));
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
  if (int e = getaddrinfo(Unbracket(host_).c_str(), port_.c_str(), &hints, &res); e != 0)
    return OpenFailed(gai_strerror(e));
  int fd = -1, err = 0;
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd < 0) return OpenFailed(strerror(err));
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
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), port_.c_str(), &hints, &res) != 0)
    return -1;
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
  if (ss.ss_family == AF_INET)
    boundPort_ = ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  else if (ss.ss_family == AF_INET6)
    boundPort_ = ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  return boundPort_;
}

bool TcpListenLine::Open() {
  if (rfd_ >= 0) return FdLine::Open();
  if (accepted_) return false;
  if (Listen() < 0) return OpenFailed("cannot listen on " + host_ + ":" + port_);
  int fd;
  do {
    fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  close(listenFd_);
  listenFd_ = -1;
  accepted_ = true;
  if (fd < 0) return OpenFailed(strerror(errno));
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

// Line words take any case, as every ZIPGLASS_* setting does.
bool Is(const std::string& s, const char* word) { return !strcasecmp(s.c_str(), word); }
bool StartsWith(const std::string& s, const char* p) {
  return !strncasecmp(s.c_str(), p, strlen(p));
}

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

HostLine* MakeHostLineFrom(const std::string& setting, std::string* error) {
  // The line, then its options: "tcp-listen:127.0.0.1:2323,raw,utf8".
  size_t comma = setting.find(',');
  std::string s = setting.substr(0, comma);
  LineOptions o;
  bool raw = false, telnet = false;
  while (comma != std::string::npos) {
    size_t next = setting.find(',', comma + 1);
    std::string word =
        setting.substr(comma + 1, next == std::string::npos ? next : next - comma - 1);
    comma = next;
    if (Is(word, "telnet"))
      telnet = true;
    else if (Is(word, "raw"))
      raw = true;
    else if (Is(word, "utf8"))
      o.utf8 = true;
    else {
      if (error) *error = "unknown line option \"" + word + "\" (telnet, raw, utf8)";
      return nullptr;
    }
  }
  if (raw && telnet) {
    if (error) *error = "a line is either telnet or raw";
    return nullptr;
  }
  o.telnet = telnet || (!raw && StartsWith(s, "tcp-listen:"));
  if (s.empty() || Is(s, "stdio")) return new FdLine(0, 1, false, o);
  if (Is(s, "none")) return nullptr;
  if (StartsWith(s, "fd:")) {
    char* end = nullptr;
    long n = std::strtol(s.c_str() + 3, &end, 10);
    if (end == s.c_str() + 3 || *end || n < 0 || n > 65535) {
      if (error) *error = "\"" + s + "\" is not a descriptor";
      return nullptr;
    }
    return new FdLine(static_cast<int>(n), static_cast<int>(n), false, o);
  }
  std::string host, port;
  if (StartsWith(s, "tcp-connect:")) {
    HostPort(s.substr(12), host, port);
    return new TcpConnectLine(host, port, o);
  }
  if (StartsWith(s, "tcp-listen:")) {
    HostPort(s.substr(11), host, port);
    return new TcpListenLine(host, port, o);
  }
  if (StartsWith(s, "/")) return new DeviceLine(s, o);
  if (error)
    *error = "\"" + s + "\" names no line (stdio, fd:N, /dev/..., tcp-connect:, tcp-listen:, none)";
  return nullptr;
}

namespace {
// Descriptors a drop file handed over, by port.
struct Handle {
  int fd = -1;
  bool telnet = false;
};
Handle handles[5];
}  // namespace

bool TakeLineHandle(int port, int fd, bool telnet) {
  if (port < 1 || port > 4 || fd < 0 || !Setting(port).empty()) return false;
  // A descriptor that is not open is taken all the same: the line then
  // fails to open and says so, where standard input and output would have
  // stood in for it without a word.
  handles[port] = {fd, telnet};
  return fcntl(fd, F_GETFD) >= 0;
}

void ForgetLineHandles() {
  for (auto& h : handles) h = Handle();
}

HostLine* MakeHostLine(int port) {
  std::string s = Setting(port);
  if (s.empty() && (port < 1 || port > 4)) return nullptr;
  std::string com = "COM" + std::to_string(port);
  if (s.empty() && handles[port].fd >= 0) {
    LineOptions o;
    o.telnet = handles[port].telnet;
    FdLine* line = new FdLine(handles[port].fd, handles[port].fd, false, o);
    line->SetName(com + ", the drop file's handle " + std::to_string(handles[port].fd));
    return line;
  }
  std::string error;
  HostLine* line = MakeHostLineFrom(s, &error);
  if (FdLine* fdLine = dynamic_cast<FdLine*>(line))
    fdLine->SetName(com + ", ZIPGLASS_COM" + std::to_string(port) + "=" +
                    (s.empty() ? "stdio" : s));
  if (!line && !error.empty()) {
    std::string text = "ZIPGLASS_COM" + std::to_string(port) + ": " + error + "\n";
    if (write(2, text.data(), text.size()) < 0) return nullptr;
  }
  return line;
}

bool LineIsStdio(int port) {
  if (port < 1 || port > 4) return false;
  std::string s = Setting(port);
  if (s.empty()) return handles[port].fd <= 1;  // none handed over, or 0 or 1
  s = s.substr(0, s.find(','));
  return Is(s, "stdio") || Is(s, "fd:0") || Is(s, "fd:1");
}

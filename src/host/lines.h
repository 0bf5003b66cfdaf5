// The caller's line on Linux: standard input and output, an inherited fd, a
// serial device, or a TCP connection, raw or speaking telnet, in code page 437
// or UTF-8. Output is gathered into large writes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "host/cp437.h"
#include "host/telnet.h"
#include "pc/hostif.h"

struct LineOptions {
  bool telnet = false;
  bool utf8 = false;  // the caller's terminal speaks UTF-8, not code page 437
};

// A line over a pair of file descriptors (one fd for both when they are equal).
//
// Carrier is the far end being there; after a hang-up it stays down, CTS
// keeps its last value and bytes written go nowhere. CTS is low while the
// line holds more than RoomBytes the caller has not taken (gathered here or
// queued in the kernel), or the modem's CTS is low: the caller's link paces
// the door as a modem would.
class FdLine : public HostLine {
 public:
  // Gathered output leaves when the PC waits (Push), at this size, or this
  // long after its first byte, whichever comes first.
  static constexpr size_t GatherBytes = 2048;
  static constexpr uint64_t GatherMs = 5;
  static constexpr size_t RoomBytes = 4096;
  // ownsFds: closed on destruction. A terminal is put into raw mode on Open.
  FdLine(int readFd, int writeFd, bool ownsFds, LineOptions options = {});
  ~FdLine() override;
  bool Open() override;
  // Leaves the connection up (the door closes its port around the sysop's
  // shell and opens it again); only the terminal settings are put back.
  void Close() override;
  void Look() override;
  bool Carrier() override { return up_ && (!modemLines_ || dcd_); }
  bool Readable() override { return inPos_ < in_.size(); }
  int ReadByte() override;
  void WriteByte(uint8_t b) override;
  void SetSpeed(long bps) override;
  // After a hang-up it keeps what it was.
  bool ClearToSend() override { return lastCts_; }
  int PollFd() override { return up_ ? rfd_ : -1; }
  int WaitHintMs() override;
  // Drains: returns when every gathered byte is out or the caller has gone.
  void Flush() override { PushOut(true); }
  void Push() override { PushOut(false); }
  // How the sysop named the line ("COM2, ZIPGLASS_COM2=fd:9"), for saying
  // why it could not be opened.
  void SetName(std::string name) { name_ = std::move(name); }

 protected:
  void Attach(int readFd, int writeFd, bool ownsFds);
  // Says on standard error which line could not be opened and why (once);
  // false, for Open to return.
  bool OpenFailed(const std::string& why);
  void Fill(bool now);
  void Drop();
  int rfd_ = -1, wfd_ = -1;
  bool owns_ = false;
  bool up_ = false;

 private:
  void ReadModemLines();
  void Take(const uint8_t* p, size_t n);
  // Writes gathered bytes; wait: until all are out (or the caller has gone),
  // else only what the fd takes now.
  void PushOut(bool wait);
  // Bytes written to the fd that the far end has not taken yet.
  size_t Queued();
  LineOptions opt_;
  std::string name_;
  bool failureSaid_ = false;
  bool tty_ = false, socket_ = false, modemLines_ = false, raw_ = false, everUp_ = false;
  bool dcd_ = true, cts_ = true;
  bool lastCts_ = true;  // room to send at the last look
  long speed_ = 0;
  std::string in_;
  size_t inPos_ = 0;
  uint64_t lastPoll_ = 0;
  std::string out_;  // gathered for the caller, already encoded
  uint64_t firstOut_ = 0;
  size_t queued_ = 0;  // Queued() at the last look
  uint64_t queuedAt_ = 0;
  TelnetCodec telnet_;
  Utf8ToCp437 utf8_;
  std::string scratch_;
};

// A serial device such as /dev/ttyS0.
class DeviceLine : public FdLine {
 public:
  DeviceLine(std::string path, LineOptions o) : FdLine(-1, -1, true, o), path_(std::move(path)) {}
  bool Open() override;

 private:
  std::string path_;
};

// Connects to HOST:PORT (a board that waits for the door to call back).
class TcpConnectLine : public FdLine {
 public:
  TcpConnectLine(std::string host, std::string port, LineOptions o)
      : FdLine(-1, -1, true, o), host_(std::move(host)), port_(std::move(port)) {}
  bool Open() override;

 private:
  std::string host_, port_;
  bool tried_ = false;
};

// Waits on HOST:PORT for one caller.
class TcpListenLine : public FdLine {
 public:
  TcpListenLine(std::string host, std::string port, LineOptions o)
      : FdLine(-1, -1, true, o), host_(std::move(host)), port_(std::move(port)) {}
  ~TcpListenLine() override;
  // Binds and listens (Open does it too); the port actually bound, -1 on failure.
  int Listen();
  bool Open() override;

 private:
  std::string host_, port_;
  int listenFd_ = -1;
  int boundPort_ = -1;
  bool accepted_ = false;
};

// The line ZIPGLASS_COM<port> names: stdio (the default for COM1..4), fd:N,
// a device path, tcp-connect:HOST:PORT, tcp-listen:HOST:PORT, or none; then
// options after commas: telnet, raw, utf8 (tcp-listen is telnet unless raw).
// A descriptor handed over by the drop file stands in for an unset variable.
HostLine* MakeHostLine(int port);
// Null for a setting that names no line; error then says why when it can.
HostLine* MakeHostLineFrom(const std::string& setting, std::string* error = nullptr);
// The line of this port is the program's standard input and output.
bool LineIsStdio(int port);
// Takes fd as the line of port when ZIPGLASS_COM<port> is unset and fd is open.
bool TakeLineHandle(int port, int fd, bool telnet);
void ForgetLineHandles();

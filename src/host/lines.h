// The caller's line on Linux: standard input and output, an inherited fd, a
// serial device, or a TCP connection. Bytes pass unchanged both ways.
#pragma once
#include <cstdint>
#include <string>

#include "pc/hostif.h"

// A line over a pair of file descriptors (one fd for both when they are equal).
class FdLine : public HostLine {
 public:
  // ownsFds: closed on destruction. A terminal is put into raw mode on Open.
  FdLine(int readFd, int writeFd, bool ownsFds);
  ~FdLine() override;
  bool Open() override;
  // Leaves the connection up (the door closes its port around the sysop's
  // shell and opens it again); only the terminal settings are put back.
  void Close() override;
  bool Carrier() override;
  bool Readable() override;
  int ReadByte() override;
  void WriteByte(uint8_t b) override;
  void SetSpeed(long bps) override;
  bool ClearToSend() override;
  int PollFd() override { return up_ ? rfd_ : -1; }

 protected:
  void Attach(int readFd, int writeFd, bool ownsFds);
  void Fill(bool now);
  void Drop();
  int rfd_ = -1, wfd_ = -1;
  bool owns_ = false;
  bool up_ = false;

 private:
  void ReadModemLines();
  bool tty_ = false, socket_ = false, modemLines_ = false, raw_ = false, everUp_ = false;
  bool dcd_ = true, cts_ = true;
  long speed_ = 0;
  std::string in_;
  size_t inPos_ = 0;
  uint64_t lastPoll_ = 0;
};

// A serial device such as /dev/ttyS0.
class DeviceLine : public FdLine {
 public:
  explicit DeviceLine(std::string path) : FdLine(-1, -1, true), path_(std::move(path)) {}
  bool Open() override;

 private:
  std::string path_;
};

// Connects to HOST:PORT (a board that waits for the door to call back).
class TcpConnectLine : public FdLine {
 public:
  TcpConnectLine(std::string host, std::string port)
      : FdLine(-1, -1, true), host_(std::move(host)), port_(std::move(port)) {}
  bool Open() override;

 private:
  std::string host_, port_;
  bool tried_ = false;
};

// Waits on HOST:PORT for one caller.
class TcpListenLine : public FdLine {
 public:
  TcpListenLine(std::string host, std::string port)
      : FdLine(-1, -1, true), host_(std::move(host)), port_(std::move(port)) {}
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
// a device path, tcp-connect:HOST:PORT, tcp-listen:HOST:PORT, or none.
HostLine* MakeHostLine(int port);
HostLine* MakeHostLineFrom(const std::string& setting);
// The line of this port is the program's standard input and output.
bool LineIsStdio(int port);

// The sysop's console when it is a pipe, a file or a log: the door's own
// messages as plain UTF-8 lines, once each, and nothing of a screen.
#pragma once
#include <cstdint>
#include <string>

#include "host/keydecoder.h"
#include "pc/hostif.h"

// Only the door's own messages are written (not what the caller is also
// sent, not the status line, no cursor moves), a line at a time and no
// empty lines. Keys come from keyFd when it is a terminal (-1: none).
class PipeConsole : public HostConsole {
 public:
  PipeConsole(int outFd, int keyFd);
  ~PipeConsole() override;
  void PollKeys() override;
  void PollKeysAfterWait() override;
  void Present(bool force) override;
  void Text(uint8_t ch, bool callersText) override;
  void ClearedScreen() override;
  int PollFd() override { return keyFd_; }
  // The terminal the keys came from has hung up.
  bool Lost() override { return lost_; }
  void Shutdown() override;
  // Drops what is not out yet and writes nothing more.
  void Release();

 private:
  void EndLine();
  void Send();
  int outFd_, keyFd_;
  std::string out_;   // UTF-8 lines ready to go
  std::string line_;  // CP437 bytes of the message being written
  KeyDecoder keys_;
  uint64_t lastRead_ = 0;
  bool down_ = false;
  bool lost_ = false;
};

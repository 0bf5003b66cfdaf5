#include "host/pipeconsole.h"

#include <unistd.h>

#include <vector>

#include "host/clock.h"
#include "host/cp437.h"
#include "host/tty.h"
#include "pc/bios.h"

PipeConsole::PipeConsole(int outFd, int keyFd) : outFd_(outFd), keyFd_(keyFd) {
  if (keyFd_ >= 0 && !TtyEnterRaw(keyFd_, TtyKind::KeysOnly)) keyFd_ = -1;
  keyLooks = keyFd_ >= 0 ? KeyLooks::Paced : KeyLooks::Never;
}

PipeConsole::~PipeConsole() { Shutdown(); }

void PipeConsole::Text(uint8_t ch, bool callersText) {
  // Text also sent to the caller, and the status line, are no messages.
  if (down_ || callersText) return;
  if (ch == '\n') {
    EndLine();
  } else if (ch == 8) {
    if (!line_.empty()) line_.pop_back();
  } else if (ch != '\r' && ch != 7) {  // they leave no mark on a line
    line_ += static_cast<char>(ch);
  }
}

void PipeConsole::EndLine() {
  if (line_.empty()) return;
  for (char c : line_) out_ += Cp437ToUtf8(static_cast<uint8_t>(c));
  out_ += '\n';
  line_.clear();
}

void PipeConsole::Send() {
  if (!out_.empty()) WriteAll(outFd_, out_.data(), out_.size());
  out_.clear();
}

void PipeConsole::ClearedScreen() { EndLine(); }

// A message goes out whole: half of one waits for its end.
void PipeConsole::Present(bool force) {
  if (force) Send();
}

void PipeConsole::PollKeys() {
  if (keyFd_ < 0) return;
  uint64_t now = HostMonotonicMillis();
  std::vector<PcKey> keys;
  if (now != lastRead_) {
    lastRead_ = now;
    uint8_t buf[256];
    ssize_t n = read(keyFd_, buf, sizeof buf);
    if (n > 0)
      keys_.Feed(buf, static_cast<size_t>(n), now, keys);
    else
      keys_.Tick(now, keys);
  } else {
    keys_.Tick(now, keys);
  }
  for (const PcKey& k : keys) KeyboardPush(k.ascii, k.scan);
}

void PipeConsole::PollKeysAfterWait() {
  // The sysop's keyboard hung up: as a terminal console, it is lost, and
  // the lines go on.
  if (keyFd_ >= 0 && !down_ && (TtyHangupSeen() || TtyHungUp(keyFd_))) {
    TtyConsoleLost(keyFd_);
    keyFd_ = -1;
    keyLooks = KeyLooks::Never;
    lost_ = true;
  }
  lastRead_ = 0;
  PollKeys();
}

void PipeConsole::Release() {
  if (!down_ && keyFd_ >= 0) TtyLeaveRaw(keyFd_);
  line_.clear();
  out_.clear();
  down_ = true;
}

void PipeConsole::Shutdown() {
  if (down_) return;
  EndLine();
  Send();
  if (keyFd_ >= 0) TtyLeaveRaw(keyFd_);
  down_ = true;
}

/*
 * Opens each port's host line on first request and remembers the outcome, so a line that failed to
 * open is not retried until the table is cleared.
 */
#include "pc/comline.h"

namespace {
struct ComLine {
  bool tried = false;
  HostLine* up = nullptr;
};
// Indexed directly by COM number, so entry 0 stays unused.
ComLine comLines[5];
}  // namespace

HostLine* ComLineUp(int com) {
  if (com < 1 || com > 4) return nullptr;
  ComLine& c = comLines[com];
  if (!c.tried) {
    c.tried = true;
    HostLine* line = HostLineFor(com);
    if (line && line->Open()) {
      c.up = line;
      ActiveLine = line;  // the idle wait watches it
    }
  }
  return c.up;
}

bool ComLineFromHandle(int com, int fd, bool telnet) {
  return HostLineFromHandle && HostLineFromHandle(com, fd, telnet);
}

void ComLinesClose() {
  for (auto& c : comLines) {
    if (c.up) {
      c.up->Flush();
      c.up->Close();
    }
    c = ComLine();
  }
}

void ComLinesReset() {
  for (auto& c : comLines) c = ComLine();
}

#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
bool gLastWasCr = false;
}  // namespace

std::string CleanFileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    bool bad = c < 0x20 || c == 0x7F || strchr("\"*/:<>?\\|", c) != nullptr;
    out += bad ? '_' : static_cast<char>(c);
  }
  // DOS drops trailing blanks from a name, so such a file could never be
  // opened again by its listed name.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out.push_back('_');  // push_back: GCC 12 misreads = "_" here (-Wrestrict)
  return out;
}

void ToolWrite(const char* data, size_t len) {
  std::string out;
  out.reserve(len + 16);
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\n' && !gLastWasCr) out += '\r';
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') c = '_';
    if (c == 0x7F) c = '_';
    out += static_cast<char>(c);
    gLastWasCr = c == '\r';
  }
  for (size_t off = 0; off < out.size();) {
    ssize_t w = write(1, out.data() + off, out.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
}

void ToolWrite(const std::string& text) { ToolWrite(text.data(), text.size()); }

void ToolSay(const char* tool, const std::string& msg) {
  ToolWrite(std::string(tool) + ": " + msg + "\n");
}

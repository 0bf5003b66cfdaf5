#include "archive_makers.h"

namespace {

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

uint32_t Crc32(const std::string& d) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// The CRC-16 of ARC and LHA (reflected 8005h, start 0).
uint16_t Crc16(const std::string& d) {
  uint16_t c = 0;
  for (unsigned char b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c >> 1) ^ ((c & 1) ? 0xA001 : 0));
  }
  return c;
}

// PAK's "distilled" method with literals only: a 16-bit node count N, the
// width W of a node value, N values of W bits, then each byte's code and the
// end code, all one bit stream read from the least significant bit up. A
// value of N or more is the leaf of symbol value - N (256 ends the member);
// a smaller value is the pair of nodes where the code goes on. The pairs are
// built level by level, so the last one made, at N - 2, is the root.
std::string Distill(const std::string& data) {
  std::vector<unsigned> symbols;
  for (int c = 0; c < 256; ++c)
    if (data.find(static_cast<char>(c)) != std::string::npos)
      symbols.push_back(static_cast<unsigned>(c));
  symbols.push_back(256);
  unsigned n = 2 * (static_cast<unsigned>(symbols.size()) - 1);
  std::vector<unsigned> values(n);
  std::vector<unsigned> items;
  for (unsigned s : symbols) items.push_back(n + s);
  unsigned next = 0;
  while (items.size() > 1) {
    std::vector<unsigned> up;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      values[next] = items[i];
      values[next + 1] = items[i + 1];
      up.push_back(next);
      next += 2;
    }
    if (items.size() % 2) up.push_back(items.back());
    items = up;
  }
  std::vector<std::string> codes(257);  // as '0' and '1', root first
  std::vector<std::pair<unsigned, std::string>> todo{{n - 2, ""}};
  while (!todo.empty()) {
    auto [node, path] = todo.back();
    todo.pop_back();
    for (unsigned b = 0; b < 2; ++b) {
      unsigned v = values[node + b];
      std::string p = path + static_cast<char>('0' + b);
      if (v >= n)
        codes[v - n] = p;
      else
        todo.emplace_back(v, p);
    }
  }
  unsigned width = 1;
  while ((1u << width) <= n + 256) ++width;
  std::string out;
  unsigned bitCount = 0;
  auto put = [&](unsigned v, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i, ++bitCount) {
      if (bitCount % 8 == 0) out += '\0';
      if ((v >> i) & 1) out.back() = static_cast<char>(out.back() | (1 << (bitCount % 8)));
    }
  };
  put(n, 16);
  put(width, 8);
  for (unsigned v : values) put(v, width);
  auto putCode = [&](const std::string& code) {
    for (char c : code) put(c == '1', 1);
  };
  for (unsigned char c : data) putCode(codes[c]);
  putCode(codes[256]);
  return out;
}

constexpr uint16_t kDosDate = ((1995 - 1980) << 9) | (6 << 5) | 15;
constexpr uint16_t kDosTime = (12 << 11) | (30 << 5);

}  // namespace

std::string MakeZip(const std::vector<ArchiveEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(e.data), size = static_cast<uint32_t>(e.data.size());
    Put32(out, 0x04034b50);
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name + e.data;
    Put32(central, 0x02014b50);
    Put16(central, (3 << 8) | 20);
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.mode << 16);
    Put32(central, offset);
    central += e.name;
  }
  uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, cdOffset);
  Put16(out, 0);
  return out;
}

std::string MakeLzh(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    std::string h = "-lh0-";
    Put32(h, static_cast<uint32_t>(e.data.size()));
    Put32(h, static_cast<uint32_t>(e.data.size()));
    Put16(h, kDosTime);
    Put16(h, kDosDate);
    h += '\x20';  // attribute
    h += '\0';    // header level
    h += static_cast<char>(e.name.size());
    h += e.name;
    Put16(h, Crc16(e.data));
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h + e.data;
  }
  out += '\0';
  return out;
}

std::string MakeArc(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    std::string packed = e.arcMethod == 11 ? Distill(e.data) : e.data;
    out += '\x1a';
    out += e.arcMethod;
    std::string name = e.name.substr(0, 12);
    name.resize(13, '\0');
    out += name;
    Put32(out, static_cast<uint32_t>(packed.size()));
    Put16(out, kDosDate);
    Put16(out, kDosTime);
    Put16(out, Crc16(e.data));
    Put32(out, static_cast<uint32_t>(e.data.size()));
    out += packed;
  }
  out += "\x1a";
  out += '\0';
  return out;
}

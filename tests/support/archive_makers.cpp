/*
 * Builds small archives in memory, one maker per format, from a list of entries, and returns each
 * as a string of raw bytes. The makers append fields in file order with the little-endian writers,
 * so the order of the appends is the layout itself. Sizes, offsets and checksums come from bytes
 * already built, so a header is finished in its own string before it is joined to the output.
 * Members are stored as they are, except under ARC method 11, which goes through the bit packer.
 * Every member carries the same fixed date and time, so equal input gives equal bytes.
 */
#include "archive_makers.h"

namespace {

// Keeps the low 16 bits and drops the rest without notice, so callers must pass values that fit.
// Put32 builds on it: 0x04034b50 comes out as 50 4B 03 04.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Works a bit at a time without a table. The loop takes unsigned char because a plain char of 80h
// or more could sign-extend and flip the upper bits of the register. Empty input gives 0.
uint32_t Crc32(const std::string& d) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : d) {
    c ^= b;
    // 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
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
  // A binary tree with k leaves has k - 1 pairs, hence 2(k - 1) values. "AB" has the leaves 65, 66
  // and 256, so n = 4.
  unsigned n = 2 * (static_cast<unsigned>(symbols.size()) - 1);
  std::vector<unsigned> values(n);
  std::vector<unsigned> items;
  for (unsigned s : symbols) items.push_back(n + s);
  unsigned next = 0;
  // For "AB" the items start as 69, 70, 260. The first round stores 69, 70 at 0 and carries 260
  // up; the second stores 0, 260 at 2, which is n - 2, the root. The codes become A = 00, B = 01,
  // end = 1.
  while (items.size() > 1) {
    std::vector<unsigned> up;
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      values[next] = items[i];
      values[next + 1] = items[i + 1];
      up.push_back(next);
      next += 2;
    }
    // An odd item out moves up unpaired and ends with a shorter code; dropping it would lose its
    // symbol.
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
  // The largest value is the end leaf, n + 256, so the width must hold that. For n = 4 it is 260,
  // which needs 9 bits.
  unsigned width = 1;
  while ((1u << width) <= n + 256) ++width;
  std::string out;
  unsigned bitCount = 0;
  // Opens a new zero byte whenever the bit count reaches a multiple of 8, so unused bits at the
  // end stay 0.
  auto put = [&](unsigned v, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i, ++bitCount) {
      if (bitCount % 8 == 0) out += '\0';
      if ((v >> i) & 1) out.back() = static_cast<char>(out.back() | (1 << (bitCount % 8)));
    }
  };
  put(n, 16);
  put(width, 8);
  for (unsigned v : values) put(v, width);
  // Sends a code one bit at a time from the root, since put would otherwise write the lowest bit
  // of a number first.
  auto putCode = [&](const std::string& code) {
    for (char c : code) put(c == '1', 1);
  };
  for (unsigned char c : data) putCode(codes[c]);
  putCode(codes[256]);
  return out;
}

constexpr uint16_t kDosDate = ((1995 - 1980) << 9) | (6 << 5) | 15;
constexpr uint16_t kDosTime = (12 << 11) | (30 << 5);
constexpr uint32_t kUnixTime = 803219400;  // 1995-06-15 12:30 UTC

// Compares the file type bits of the Unix mode with those of a symbolic link; the entry's data is
// then the link's target.
bool IsLink(const ArchiveEntry& e) { return (e.mode & 0170000) == 0120000; }

// RAR 5's variable-length numbers: seven bits a byte, low bits first.
void PutVint(std::string& s, uint64_t v) {
  // The test comes after the first byte, so 0 still takes one byte. 300 becomes AC 02.
  do {
    s += static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
    v >>= 7;
  } while (v);
}

// A RAR 5 header: its CRC, its size, then the fields.
std::string Rar5Header(const std::string& fields) {
  // The size counts the fields alone, but the CRC covers the size as well, so the size has to be
  // encoded first.
  std::string sized;
  PutVint(sized, fields.size());
  sized += fields;
  std::string out;
  Put32(out, Crc32(sized));
  return out + sized;
}

std::string MakeRar4(const std::vector<ArchiveEntry>& entries) {
  // The length is given because the signature ends in a NUL, which a plain literal would lose.
  std::string out = std::string("Rar!\x1A\x07\x00", 7);
  auto block = [&](const std::string& body) {  // body from the type on
    std::string h;
    // The header check is the low half of a CRC-32 over everything after the check itself.
    Put16(h, Crc32(body) & 0xFFFF);
    out += h + body;
  };
  std::string main;
  main += '\x73';
  Put16(main, 0);
  // The block's whole size with its 2-byte check: 2 + 1 + 2 + 2 + 2 + 4 = 13. A field added here
  // must be counted here too.
  Put16(main, 13);
  Put16(main, 0);
  Put32(main, 0);
  block(main);
  for (const auto& e : entries) {
    std::string f;
    f += '\x74';
    Put16(f, 0x8000);  // the packed size follows the header
    // 32 is the fixed part of the header, check included; the name follows it.
    Put16(f, static_cast<uint32_t>(32 + e.name.size()));
    Put32(f, static_cast<uint32_t>(e.data.size()));
    Put32(f, static_cast<uint32_t>(e.data.size()));
    f += '\x03';  // made on Unix
    Put32(f, Crc32(e.data));
    Put16(f, kDosTime);
    Put16(f, kDosDate);
    f += '\x14';  // needs version 2.0
    f += '\x30';  // stored
    Put16(f, static_cast<uint32_t>(e.name.size()));
    Put32(f, e.mode);
    f += e.name;
    block(f);
    out += e.data;
  }
  std::string end;
  end += '\x7B';
  Put16(end, 0x4000);
  Put16(end, 7);
  block(end);
  return out;
}

std::string MakeRar5(const std::vector<ArchiveEntry>& entries) {
  std::string out = std::string("Rar!\x1A\x07\x01\x00", 8);
  std::string main;
  PutVint(main, 1);  // main archive header
  PutVint(main, 0);
  PutVint(main, 0);
  out += Rar5Header(main);
  for (const auto& e : entries) {
    // A link's target travels in this extra record and not as member data.
    std::string extra;
    if (IsLink(e)) {
      std::string record;
      PutVint(record, 5);  // file system redirection
      PutVint(record, 1);  // a Unix symbolic link
      PutVint(record, 0);
      PutVint(record, e.data.size());
      record += e.data;
      PutVint(extra, record.size());
      extra += record;
    }
    // Empty for a link, so its sizes and CRC below are written as 0.
    std::string data = IsLink(e) ? std::string() : e.data;
    std::string f;
    PutVint(f, 2);  // file header
    // Bit 2 announces the data size, bit 1 the extra size. The extra size field may be present
    // only when its bit is set, or the later fields would shift.
    PutVint(f, 0x2 | (extra.empty() ? 0 : 0x1));
    if (!extra.empty()) PutVint(f, extra.size());
    PutVint(f, data.size());
    PutVint(f, 0x2 | 0x4);  // a time and a CRC follow
    PutVint(f, data.size());
    PutVint(f, e.mode);
    Put32(f, kUnixTime);
    Put32(f, Crc32(data));
    PutVint(f, 0);  // version 0, stored
    PutVint(f, 1);  // made on Unix
    PutVint(f, e.name.size());
    f += e.name + extra;
    out += Rar5Header(f) + data;
  }
  std::string end;
  PutVint(end, 5);
  PutVint(end, 0);
  PutVint(end, 0);
  out += Rar5Header(end);
  return out;
}

}  // namespace

std::string MakeZip(const std::vector<ArchiveEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    // Taken before the local header is written, because the central record must point at that
    // header's start.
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
    // The high byte 3 marks the entry as made on Unix, which gives the mode in the upper half of
    // the attributes below its meaning.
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
  // Must be read before the central directory is appended.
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
    // The size and sum bytes count neither themselves nor each other. The header is 22 bytes plus
    // the name, and both lengths are single bytes, so a name may have at most 233 characters.
    out += static_cast<char>(h.size());
    out += static_cast<char>(sum & 0xFF);
    out += h + e.data;
  }
  // A header size of 0 ends the archive.
  out += '\0';
  return out;
}

std::string MakeArc(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    // Only method 11 is packed; any other method number is written over the plain data. The CRC
    // and the last size field describe the unpacked bytes.
    std::string packed = e.arcMethod == 11 ? Distill(e.data) : e.data;
    out += '\x1a';
    out += e.arcMethod;
    // Cut to 12 and padded to 13, so the field always ends in a NUL.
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

std::string MakeRar(const std::vector<ArchiveEntry>& entries, int version) {
  return version == 5 ? MakeRar5(entries) : MakeRar4(entries);
}

std::string MakeZoo(const std::vector<ArchiveEntry>& entries) {
  const uint32_t kTag = 0xFDC4A7DC;
  std::string out = "ZOO 2.10 Archive.\x1A";
  out.resize(20, '\0');
  Put32(out, kTag);
  Put32(out, 34);  // the first entry
  // The negated offset is a check: it and the 34 before it add up to 0. 34 is the header's length,
  // 20 + 4 + 4 + 4 + 2.
  Put32(out, static_cast<uint32_t>(-34));
  out += '\x02';
  out += '\x00';
  // A null entry makes the closing record: type 1, zero sizes, and no variable part.
  auto entry = [&](const ArchiveEntry* e, uint32_t next, uint32_t offset) {
    std::string name = e ? e->name : "", dir;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      dir = name.substr(0, slash);
      name = name.substr(slash + 1);
    }
    std::string h;
    Put32(h, kTag);
    h += e ? '\x02' : '\x01';
    h += '\x00';  // stored
    Put32(h, next);
    Put32(h, offset);
    Put16(h, kDosDate);
    Put16(h, kDosTime);
    Put16(h, e ? Crc16(e->data) : 0);
    Put32(h, e ? static_cast<uint32_t>(e->data.size()) : 0);
    Put32(h, e ? static_cast<uint32_t>(e->data.size()) : 0);
    h += '\x02';
    h += '\x01';
    h += '\x00';  // not deleted
    h += '\x00';
    Put32(h, 0);  // no comment
    Put16(h, 0);
    std::string shortName = name.substr(0, 12);
    shortName.resize(13, '\0');
    h += shortName;
    if (!e) return h;
    std::string var;
    // Both lengths include the closing NUL; a directory length of 0 means that no directory is
    // written.
    var += static_cast<char>(name.size() + 1);
    var += static_cast<char>(dir.empty() ? 0 : dir.size() + 1);
    var += name + '\0';
    if (!dir.empty()) var += dir + '\0';
    Put16(var, 0);  // made on Unix
    var += std::string(3, '\0');
    Put16(var, 0);
    Put16(var, 0);
    Put16(h, static_cast<uint32_t>(var.size()));
    h += '\x7F';  // no time zone
    // The CRC covers the header with its own field at zero, so it is patched in afterwards.
    size_t crcAt = h.size();
    Put16(h, 0);
    h += var;
    uint16_t crc = Crc16(h);
    h[crcAt] = static_cast<char>(crc & 0xFF);
    h[crcAt + 1] = static_cast<char>(crc >> 8);
    return h;
  };
  for (const auto& e : entries) {
    // A trial run to learn the length, which does not depend on the offsets since they have fixed
    // width. A first member A.TXT of 10 bytes has a 73-byte header, so its data is at 34 + 73 =
    // 107 and the next entry at 117.
    size_t headerSize = entry(&e, 0, 0).size();
    uint32_t offset = static_cast<uint32_t>(out.size() + headerSize);
    uint32_t next = offset + static_cast<uint32_t>(e.data.size());
    out += entry(&e, next, offset) + e.data;
  }
  out += entry(nullptr, 0, 0);
  return out;
}

std::string MakeCab(const std::vector<ArchiveEntry>& entries) {
  std::string files, data;
  uint32_t folderOffset = 0;
  for (const auto& e : entries) {
    Put32(files, static_cast<uint32_t>(e.data.size()));
    // Counts from the start of the folder's unpacked data, not from the start of the file; block
    // headers are left out.
    Put32(files, folderOffset);
    Put16(files, 0);
    Put16(files, kDosDate);
    Put16(files, kDosTime);
    Put16(files, 0x20);
    files += e.name + '\0';
    folderOffset += static_cast<uint32_t>(e.data.size());
    data += e.data;
  }
  // The folder's data in blocks of at most 32 KiB, without checksums.
  std::string blocks;
  uint16_t count = 0;
  size_t at = 0;
  // Runs once even without data, giving one empty block. 70000 bytes give blocks of 32768, 32768
  // and 4464, so count is 3.
  do {
    std::string piece = data.substr(at, 32768);
    Put32(blocks, 0);
    Put16(blocks, static_cast<uint32_t>(piece.size()));
    Put16(blocks, static_cast<uint32_t>(piece.size()));
    blocks += piece;
    at += piece.size();
    ++count;
  } while (at < data.size());
  const uint32_t header = 36, folder = 8;
  // The file records start at 44, right after the header and the single folder record; the blocks
  // follow them.
  uint32_t filesAt = header + folder, dataAt = filesAt + static_cast<uint32_t>(files.size());
  std::string out = "MSCF";
  Put32(out, 0);
  Put32(out, dataAt + static_cast<uint32_t>(blocks.size()));
  Put32(out, 0);
  Put32(out, filesAt);
  Put32(out, 0);
  out += '\x03';
  out += '\x01';
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, 0);
  Put16(out, 0x1234);
  Put16(out, 0);
  // The folder record begins here: where its blocks start, how many there are, and the method.
  Put32(out, dataAt);
  Put16(out, count);
  Put16(out, 0);  // no compression
  return out + files + blocks;
}

// Fake host ends for tests: a virtual clock, scripted keys, an in-memory
// caller's line and a readable screen.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/hostif.h"

// Time moves only when the door sleeps or waits.
struct FakeClock : HostClock {
  uint64_t ms = 0;  // virtual milliseconds since start
  DateTime start;   // date and time at ms = 0
  void Now(DateTime& t) override;
  uint64_t Millis() override { return ms; }
  void Sleep(uint32_t d) override { ms += d; }
  void WaitFds(const int*, int, uint32_t d) override { ms += d; }
  void SetTime(int hour, int minute, int second, int hundredths = 0);
};

struct ScriptedKey {
  uint64_t atMs;  // delivered once the virtual clock reaches this
  uint8_t ascii, scan;
};

struct ScriptedConsole : HostConsole {
  std::deque<ScriptedKey> keys;
  std::string text;  // every character written, as the PC console wrote it
  std::vector<std::pair<uint16_t, uint32_t>> tones;
  void PollKeys() override;
  void Present(bool) override {}
  void Text(uint8_t ch, bool) override { text.push_back(static_cast<char>(ch)); }
  void Tone(uint16_t hz, uint32_t ms) override { tones.emplace_back(hz, ms); }
  // Keys typed at once, or after the clock reaches atMs.
  void Type(const std::string& s, uint64_t atMs = 0);
  void Extended(uint8_t scan, uint64_t atMs = 0) { keys.push_back({atMs, 0, scan}); }
};

struct MemoryLine : HostLine {
  std::deque<uint8_t> in;  // from the caller
  std::string out;         // to the caller
  bool carrier = true;
  bool cts = true;  // the line can take more bytes now
  bool opened = false;
  bool openOk = true;
  long speed = 0;
  std::deque<std::pair<uint64_t, uint8_t>> timed;  // bytes that arrive later
  bool Open() override {
    opened = openOk;
    return openOk;
  }
  void Close() override { opened = false; }
  bool Carrier() override { return carrier; }
  bool Readable() override;
  int ReadByte() override;
  void WriteByte(uint8_t b) override { out.push_back(static_cast<char>(b)); }
  void SetSpeed(long bps) override { speed = bps; }
  bool ClearToSend() override { return cts; }
  void Send(const std::string& s, uint64_t atMs = 0);
};

// The test's host: one of each, installed by ResetTestPc.
extern FakeClock* TestClock;
extern ScriptedConsole* TestConsole;
extern MemoryLine* TestLine;  // served as every COM port

// Resets the PC and every record of the door, installs fresh fakes.
void ResetTestPc();

// The PC text screen as text: one row (1-based), or all 25 rows joined by '\n'.
std::string ScreenRow(int row);
std::string ScreenText();
uint8_t ScreenAttr(int col, int row);  // 1-based
// A temporary directory made for the test and removed with it.
std::string MakeTempDir();
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// The names in a host directory but . and .. and hidden ones.
std::vector<std::string> FilesIn(const std::string& dir);
// Whether pid is a process that still runs (a zombie has ended).
bool ProcessRuns(int pid);
// The numbers a file lists, such as the pids a test's script wrote.
std::vector<int> PidsIn(const std::string& path);
// Bytes without their CSI sequences (ESC [ ... final letter): cursor moves,
// clears and colours.
std::string WithoutCsi(const std::string& bytes);

// Runs child in a forked process and waits for it: the exit code (-1 when it
// did not exit) and all the child passed to Report(). A child that returns
// ends with 97.
struct ChildRun {
  int code = -1;
  std::string report;
};
ChildRun RunChild(const std::function<void()>& child);
// In the child, e.g. from an exit handler: bytes for the parent.
void Report(const std::string& bytes);

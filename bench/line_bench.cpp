// How fast the door pages a 2 MB text file non-stop to a caller on a
// loopback TCP line, through the internal UART driver and through the
// FOSSIL, next to cat of the same file through the same kind of socket; and
// how long a hang-up in the middle takes to end the door. Then the share of
// a core the key wait of a remote session takes at the listing prompt with
// each driver.
//
//   line_bench [seconds per idle run [part [bytes]]]   (default 5; part "driver":
//   the driver path alone; "socket": the same to a drained socket; "internal"
//   or "fossil": that driver's paging alone)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/serial.h"
#include "door/keywait.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "host/clock.h"
#include "host/lines.h"
#include "keywait_share.h"
#include "pc/bios.h"
#include "remote_door.h"
#include "resets.h"

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr size_t FileBytes = 2 << 20;

double Seconds(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string MakeNode(const std::string& keys) {
  std::string dir = MakeTempDir();
  mkdir((dir + "/DROP").c_str(), 0755);
  mkdir((dir + "/NODE1").c_str(), 0755);
  WriteFile(dir + "/DROP/door.sys",
            ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
  WriteFile(dir + "/ZG.CTL", "BBSTYPE DOORSYS\r\n" + keys);
  std::string text;
  for (int i = 1; text.size() < FileBytes; i++)
    text += "Line " + std::to_string(i) +
            " of the benchmark text, long enough to look like a real line of a file.\r\n";
  WriteFile(dir + "/PAGE.TXT", text);
  return dir;
}

struct Paging {
  double mbPerSecond = 0;
  double keyToFirstByte = 0;  // the answer to the caller's N
  double hangUpToEnd = 0;
};

Paging PageNonStop(const std::string& keys) {
  Paging r;
  std::string dir = MakeNode(keys);
  for (bool hangUp : {false, true}) {
    int port = FreeLoopbackPort();
    DoorRun door;
    LoopbackCaller caller;
    door.Start(dir, {"/TZG.CTL", "/FPAGE.TXT", "/DNODE1", "/PDROP\\"},
               {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)});
    if (!caller.Connect(port, 20) || !caller.WaitFor("on-stop ? ")) {
      std::printf("line_bench: the door did not page (%s)\n", keys.c_str());
      std::exit(1);
    }
    size_t mark = caller.got.size();
    auto t0 = SteadyClock::now();
    caller.Send("N");
    if (!hangUp) {
      caller.Read(1);
      r.keyToFirstByte = Seconds(t0, SteadyClock::now());
      caller.WaitFor("[End of File]", mark, 300);
      r.mbPerSecond =
          static_cast<double>(caller.got.size() - mark) / 1e6 / Seconds(t0, SteadyClock::now());
      caller.Send("x");
      door.Wait();
    } else {
      caller.Read(FileBytes / 4);
      caller.HangUp();
      auto t1 = SteadyClock::now();
      door.Wait();
      r.hangUpToEnd = Seconds(t1, SteadyClock::now());
      if (door.code != 0) std::printf("line_bench: the hung-up door ended with %d\n", door.code);
    }
    caller.HangUp();
  }
  system(("rm -rf '" + dir + "'").c_str());
  return r;
}

// cat writing the file into a connected loopback socket, read to its end.
double CatMbPerSecond() {
  std::string dir = MakeNode("");
  std::string file = dir + "/PAGE.TXT";
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  auto t0 = SteadyClock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(120);
    dup2(s, 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(121);
  }
  int fd = accept(listener, nullptr, nullptr);
  size_t total = 0;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
  double t = Seconds(t0, SteadyClock::now());
  waitpid(pid, nullptr, 0);
  close(fd);
  close(listener);
  system(("rm -rf '" + dir + "'").c_str());
  return static_cast<double>(total) / 1e6 / t;
}

// The driver's path alone: bytes sent through the serial layer to a line
// that takes them and does nothing else, or to a socket whose far end a
// child drains, as a caller's line; in ns per byte.
struct SinkLine : HostLine {
  uint64_t bytes = 0;
  bool Open() override { return true; }
  bool Carrier() override { return true; }
  bool Readable() override { return false; }
  int ReadByte() override { return -1; }
  void WriteByte(uint8_t) override { bytes++; }
};
double SendNsPerByte(bool fossil, uint64_t bytes) {
  HostLineFactory = bench::LineFactory;
  if (fossil) SerialSelectFossil();
  SerialOpen(2);
  SerialSetSpeed(38400);
  auto t0 = SteadyClock::now();
  for (uint64_t i = 0; i < bytes; i++) SerialSend(static_cast<char>('A' + i % 26));
  SerialDrain();
  double t = Seconds(t0, SteadyClock::now());
  SerialCloseAll();
  return t * 1e9 / static_cast<double>(bytes);
}

double DriverNsPerByte(bool fossil, uint64_t bytes) {
  ResetTestPc();
  static SinkLine line;
  line = SinkLine();
  bench::line = &line;
  double ns = SendNsPerByte(fossil, bytes);
  if (line.bytes != bytes)
    std::printf("line_bench: %llu of %llu bytes reached the line\n",
                static_cast<unsigned long long>(line.bytes),
                static_cast<unsigned long long>(bytes));
  return ns;
}

double DriverToSocketNsPerByte(bool fossil, uint64_t bytes) {
  ResetTestPc();
  SetHost(HostRealClock(), nullptr);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  pid_t pid = fork();
  if (pid == 0) {
    close(pair[0]);
    char buf[65536];
    while (read(pair[1], buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  close(pair[1]);
  double ns;
  {
    FdLine line(pair[0], pair[0], true);  // its end lets the far end read to the end
    bench::line = &line;
    ns = SendNsPerByte(fossil, bytes);
    bench::line = nullptr;
  }
  waitpid(pid, nullptr, 0);
  return ns;
}

// The key wait of a remote session (status line on, as at the listing
// prompt) with nothing arriving.
double IdleShare(bool fossil, int seconds) {
  ResetTestPc();
  static bench::KeyAtEndConsole console;
  console = bench::KeyAtEndConsole();
  SetHost(HostRealClock(), &console);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  FdLine line(pair[0], pair[0], true);
  bench::line = &line;
  HostLineFactory = bench::LineFactory;
  DoorSession.UseFossil = fossil;
  if (fossil) SerialSelectFossil();
  StartDoorSession(false, 60);
  double share = bench::KeyWaitShare(console, seconds);
  DoorClosePort();
  close(pair[1]);
  bench::line = nullptr;
  return share;
}
}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;
  if (access((std::string(ZG_BINARY_DIR) + "/zipglass").c_str(), X_OK) != 0) {
    std::printf("line_bench: build zipglass first\n");
    return 1;
  }
  uint64_t driverBytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 4 << 20;
  double nsInternal = DriverNsPerByte(false, driverBytes);
  double nsFossil = DriverNsPerByte(true, driverBytes);
  std::printf("driver path alone: internal UART %.1f ns/byte, FOSSIL %.1f ns/byte\n", nsInternal,
              nsFossil);
  if (argc > 2 && !std::strcmp(argv[2], "driver")) return 0;
  if (argc > 2 && !std::strcmp(argv[2], "socket")) {
    std::printf(
        "driver path to a drained socket: internal UART %.1f ns/byte, FOSSIL %.1f ns/byte\n",
        DriverToSocketNsPerByte(false, driverBytes), DriverToSocketNsPerByte(true, driverBytes));
    return 0;
  }
  if (argc > 2 && (!std::strcmp(argv[2], "internal") || !std::strcmp(argv[2], "fossil"))) {
    Paging p = PageNonStop(std::strcmp(argv[2], "fossil") ? "" : "FOSSIL\r\n");
    std::printf("door, %s driver: %.2f MB/s, the caller's N to the first byte %.1f ms\n", argv[2],
                p.mbPerSecond, p.keyToFirstByte * 1e3);
    return 0;
  }
  // The best of three of each, taken in turns: on a shared machine the
  // others' work slows single runs, and cat alike.
  double cat = 0;
  Paging internal, fossil;
  for (int round = 0; round < 3; round++) {
    cat = std::max(cat, CatMbPerSecond());
    Paging i = PageNonStop("");
    Paging f = PageNonStop("FOSSIL\r\n");
    if (i.mbPerSecond > internal.mbPerSecond) internal.mbPerSecond = i.mbPerSecond;
    if (f.mbPerSecond > fossil.mbPerSecond) fossil.mbPerSecond = f.mbPerSecond;
    internal.keyToFirstByte = std::max(internal.keyToFirstByte, i.keyToFirstByte);
    fossil.keyToFirstByte = std::max(fossil.keyToFirstByte, f.keyToFirstByte);
    internal.hangUpToEnd = std::max(internal.hangUpToEnd, i.hangUpToEnd);
    fossil.hangUpToEnd = std::max(fossil.hangUpToEnd, f.hangUpToEnd);
  }
  double idleInternal = IdleShare(false, seconds);
  double idleFossil = IdleShare(true, seconds);

  std::printf("line_bench: a 2 MB text file paged non-stop to a loopback TCP caller (best of 3)\n");
  std::printf("  cat through a loopback socket : %8.1f MB/s\n", cat);
  std::printf("  door, internal UART driver    : %8.2f MB/s  (1/%.0f of cat)\n",
              internal.mbPerSecond, cat / internal.mbPerSecond);
  std::printf("  door, FOSSIL driver           : %8.2f MB/s  (1/%.0f of cat)\n", fossil.mbPerSecond,
              cat / fossil.mbPerSecond);
  std::printf("  the caller's N to the first byte: %.1f ms internal, %.1f ms FOSSIL (slowest)\n",
              internal.keyToFirstByte * 1e3, fossil.keyToFirstByte * 1e3);
  std::printf("  hang-up to the door's end     : %.2f s internal, %.2f s FOSSIL (slowest)\n",
              internal.hangUpToEnd, fossil.hangUpToEnd);
  std::printf("key wait at the listing prompt, %d s each, target < 0.2%% of one core\n", seconds);
  std::printf("  internal UART driver: %.3f%%\n", idleInternal);
  std::printf("  FOSSIL driver       : %.3f%%\n", idleFossil);
  // The floor: paging well above any modelled line; the line itself paces a
  // slow caller.
  bool ok = internal.mbPerSecond * 400 >= cat && fossil.mbPerSecond * 400 >= cat &&
            idleInternal < 0.2 && idleFossil < 0.2;
  std::printf("%s (throughput floor: at least 1/400 of cat)\n",
              ok ? "within target" : "OUTSIDE TARGET");
  return ok ? 0 : 1;
}

// The caller's line paces the door as a modem would, over a real loopback
// line: a caller who hangs up while the door sends (its inactivity
// countdown, non-stop paging) is seen at the send loop's next carrier
// check; a Ctrl-C to a slow reader stops the text within 16 KB; and a card
// on IRQ 2 serves a whole session.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string LongText(int lines) {
  std::string text;
  for (int i = 1; i <= lines; i++) text += "Long text line " + std::to_string(i) + "\r\n";
  return text;
}

// A node with a drop file for COM2 and a text the door pages at once.
struct Node {
  std::string t = fs::canonical(MakeTempDir()).string();
  int port = FreeLoopbackPort();
  DoorRun door;
  explicit Node(const std::string& config, int lines = 200000) {
    fs::create_directories(t + "/DROP");
    fs::create_directories(t + "/NODE1");
    WriteFile(t + "/DROP/DOOR.SYS",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    WriteFile(t + "/ZG.CTL", "BBSTYPE DOORSYS\r\nWORK DIRECTORY NODE1\r\n" + config);
    WriteFile(t + "/LONG.TXT", LongText(lines));
    WriteFile(t + "/INUSE.FLG", "");
  }
  ~Node() { fs::remove_all(t); }
  bool Start() {
    return door.Start(t, {"/TZG.CTL", "/FLONG.TXT", "/DNODE1", "/PDROP\\"},
                      {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)});
  }
  // The door ended for the lost carrier, as every carrier loss ends it.
  void EndedForTheCarrier(Clock::time_point hungUp) {
    EXPECT_EQ(door.Wait(20), 0) << door.screen;
    auto took = Clock::now() - hungUp;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(door.screen.find("Carrier Dropped, returning to BBS."), std::string::npos)
        << door.screen;
    EXPECT_EQ(door.screen.find("User caught sleeping"), std::string::npos) << door.screen;
    EXPECT_FALSE(fs::exists(t + "/INUSE.FLG"));
  }
};

// A caller whose link is slow, as a modem's: a small receive buffer, read
// 4 KB at a time every 100 ms.
int SlowCallerConnect(int port) {
  for (int i = 0; i < 200; i++) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 2048;  // about the least the system gives
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

void ReadSlowly(LoopbackCaller& c, int rounds) {
  for (int i = 0; i < rounds && !c.closed; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buf[4096];
    ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) c.got.append(buf, static_cast<size_t>(n));
    if (n == 0) c.closed = true;
  }
}

TEST(PacedLine, AHangUpDuringTheInactivityCountdownIsACarrierLoss) {
  Node n("INACTIVITY TIMEOUT 0\r\n", 30);
  ASSERT_TRUE(n.Start());
  LoopbackCaller caller;
  ASSERT_TRUE(caller.Connect(n.port, 20));
  ASSERT_TRUE(caller.WaitFor("Inactivity Warning! Log Off in ")) << caller.got;
  ASSERT_TRUE(caller.WaitFor(" seconds! ", caller.got.size()));  // a redraw of the count
  caller.HangUp();
  n.EndedForTheCarrier(Clock::now());
}

TEST(PacedLine, AHangUpDuringNonStopPagingIsACarrierLoss) {
  for (const char* driver : {"", "FOSSIL\r\n"}) {
    Node n(driver);
    ASSERT_TRUE(n.Start());
    LoopbackCaller caller;
    ASSERT_TRUE(caller.Connect(n.port, 20));
    ASSERT_TRUE(caller.WaitFor("on-stop ? ")) << caller.got;
    caller.Send("N");
    ASSERT_TRUE(caller.WaitFor("Long text line 2000", caller.got.size()));
    caller.HangUp();
    n.EndedForTheCarrier(Clock::now());
  }
}

TEST(PacedLine, CtrlCToASlowReaderStopsTheTextWithin16Kb) {
  for (const char* driver : {"", "FOSSIL\r\n"}) {
    Node n(driver);
    ASSERT_TRUE(n.Start());
    LoopbackCaller caller(SlowCallerConnect(n.port));
    ASSERT_GE(caller.fd, 0);
    ASSERT_TRUE(caller.WaitFor("on-stop ? ")) << caller.got;
    caller.Send("N");
    ReadSlowly(caller, 20);  // two seconds of non-stop text at 40 KB/s
    ASSERT_NE(caller.got.find("Long text line 1000"), std::string::npos) << driver;
    size_t pressed = caller.got.size();
    caller.Send("\x03");
    ReadSlowly(caller, 30);
    size_t lastLine = caller.got.rfind("Long text line ");
    ASSERT_NE(lastLine, std::string::npos);
    EXPECT_LE(lastLine - pressed, 16384u) << driver << ": text went on after the Ctrl-C";
    // The text stopped: the next three seconds bring no more of it.
    size_t stopped = caller.got.size();
    ReadSlowly(caller, 30);
    EXPECT_EQ(caller.got.find("Long text line ", stopped), std::string::npos) << driver;
    caller.HangUp();
    EXPECT_EQ(n.door.Wait(20), 0);
  }
}

TEST(PacedLine, ACardOnIrq2ServesAWholeSession) {
  // COM2 jumpered to IRQ 2: an AT raises IRQ 9, which its BIOS hands on to
  // the vector of IRQ 2 that the driver took.
  Node n("PORT2 2F8 2\r\n", 30);
  ASSERT_TRUE(n.Start());
  LoopbackCaller caller;
  ASSERT_TRUE(caller.Connect(n.port, 20));
  ASSERT_TRUE(caller.WaitFor("on-stop ? ")) << caller.got;
  EXPECT_NE(caller.got.find("Long text line 22\r\n"), std::string::npos);
  size_t at = caller.got.size();
  caller.Send("C");
  ASSERT_TRUE(caller.WaitFor("Long text line 30\r\n", at)) << caller.got.substr(at);
  ASSERT_TRUE(caller.WaitFor("[End of File]", at));
  caller.Send("x");
  caller.ToTheEnd();
  EXPECT_TRUE(caller.closed);
  EXPECT_EQ(n.door.Wait(20), 0) << n.door.screen;
}

}  // namespace

// The caller's time limit over a real loopback line: a caller with one
// minute left who keeps the pager going with a key every ten seconds is
// still sent back to the board when the minute is up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

TEST(TimeLimit, APagingCallerWhoKeepsPressingKeysIsEndedOnTime) {
  std::string t = fs::canonical(MakeTempDir()).string();
  fs::create_directories(t + "/DROP");
  fs::create_directories(t + "/NODE1");
  // A text long enough to page for minutes, a page per key.
  std::string text;
  for (int i = 1; i <= 3000; i++) text += "Long text line " + std::to_string(i) + "\r\n";
  WriteFile(t + "/LONG.TXT", text);
  // DOOR.SYS with one minute left.
  std::string drop = ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS");
  size_t at = drop.find("\r\n87\r\n");
  ASSERT_NE(at, std::string::npos);
  drop.replace(at, 6, "\r\n1\r\n");
  WriteFile(t + "/DROP/DOOR.SYS", drop);
  WriteFile(t + "/ZG.CTL", "BBSTYPE DOORSYS\r\nWORK DIRECTORY NODE1\r\n");

  int port = FreeLoopbackPort();
  DoorRun door;
  auto start = Clock::now();
  ASSERT_TRUE(door.Start(t, {"/TZG.CTL", "/FLONG.TXT", "/DNODE1", "/PDROP\\"},
                         {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  LoopbackCaller caller;
  ASSERT_TRUE(caller.Connect(port, 20));
  ASSERT_TRUE(caller.WaitFor("on-stop ? "));
  // A key every ten seconds, for up to three minutes.
  while (!caller.closed && Clock::now() - start < std::chrono::minutes(3)) {
    auto next = Clock::now() + std::chrono::seconds(10);
    while (!caller.closed && Clock::now() < next)
      caller.ReadSome(static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1));
    if (!caller.closed) caller.Send("C");
  }
  auto held = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  EXPECT_TRUE(caller.closed);
  // The minute, the ten seconds to the next look at the line, and the start.
  EXPECT_LE(held, 80) << "held the node for " << held << " s";
  EXPECT_EQ(door.Wait(), 0);
  // Pages went on while the minute ran, and far from the whole text.
  EXPECT_NE(caller.got.find("Long text line 45"), std::string::npos);
  EXPECT_EQ(caller.got.find("Long text line 400"), std::string::npos);
  fs::remove_all(t);
}

}  // namespace

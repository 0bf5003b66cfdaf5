// The real program on a loopback line through each of the caller's line
// drivers: the internal UART driver, a FOSSIL it initialises, and a FOSSIL
// the board set up (XFOSSIL). The caller must not be able to tell them apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fakes.h"
#include "remote_door.h"

namespace {

// A board's node directory: DOOR.SYS for COM2, INUSE.FLG, a text file with
// code page 437 in it, and the door's configuration with extra keys.
struct Node {
  std::string dir = MakeTempDir();
  explicit Node(const std::string& keys, size_t textBytes = 6000) {
    mkdir((dir + "/DROP").c_str(), 0755);
    mkdir((dir + "/NODE1").c_str(), 0755);
    WriteFile(dir + "/DROP/door.sys",
              ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
    WriteFile(dir + "/INUSE.FLG", "1\r\n");
    WriteFile(dir + "/ZG.CTL", "BBSTYPE DOORSYS\r\n" + keys);
    std::string text;
    for (int i = 1; text.size() < textBytes; i++)
      text += "\xC9\xCD\xCD\xBB Line " + std::to_string(i) + " \xB0\xB1\xB2\xDB \x81\x82\xE1\r\n";
    WriteFile(dir + "/PAGE.TXT", text);
  }
  ~Node() { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  bool FlagLeft() const { return access((dir + "/INUSE.FLG").c_str(), F_OK) == 0; }
  // The door on COM2 listening at port, paging PAGE.TXT.
  bool Start(DoorRun& door, int port, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)};
    all.insert(all.end(), env.begin(), env.end());
    return door.Start(dir, {"/TZG.CTL", "/FPAGE.TXT", "/DNODE1", "/PDROP\\"}, all);
  }
};

// The whole paging of PAGE.TXT as one caller sees it: a page, the prompt,
// non-stop to the end, a key.
std::string PageThrough(const std::string& keys) {
  Node node(keys);
  int port = FreeLoopbackPort();
  DoorRun door;
  LoopbackCaller caller;
  if (!node.Start(door, port) || !caller.Connect(port, 20)) return "<no door>";
  EXPECT_TRUE(caller.WaitFor("on-stop ? ")) << keys;
  caller.Send("N");
  EXPECT_TRUE(caller.WaitFor("[End of File]")) << keys;
  caller.Send("x");
  caller.WaitFor("\x01never sent\x01");  // to the door's end
  EXPECT_TRUE(caller.closed) << keys;
  EXPECT_EQ(door.Wait(), 0) << keys;
  EXPECT_TRUE(node.FlagLeft()) << keys;  // a normal end leaves the flag alone
  caller.HangUp();
  return caller.got;
}

TEST(SerialLine, EveryDriverGivesTheCallerTheSameBytes) {
  std::string internal = PageThrough("");
  ASSERT_NE(internal.find("\xC9\xCD\xCD\xBB Line 1 \xB0\xB1\xB2\xDB \x81\x82\xE1\r\n"),
            std::string::npos);
  EXPECT_NE(internal.find("Line 150 "), std::string::npos);
  EXPECT_EQ(PageThrough("FOSSIL\r\n"), internal);
  EXPECT_EQ(PageThrough("XFOSSIL\r\n"), internal);
}

TEST(SerialLine, AMissingFossilIsReportedAndTheSessionEndsAsACarrierLoss) {
  Node node("FOSSIL\r\n");
  DoorRun door;
  ASSERT_TRUE(node.Start(door, FreeLoopbackPort(), {"ZIPGLASS_FOSSIL=off"}));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(
      door.screen.find("\nFossil was not initialized properly! You should change to INTERNAL\n"
                       "communications routines.\n"),
      std::string::npos)
      << door.screen;
  // No FOSSIL answers for the carrier either.
  EXPECT_NE(door.screen.find("Carrier Dropped"), std::string::npos) << door.screen;
  EXPECT_FALSE(node.FlagLeft());
}

// The caller answers the first page prompt with N and takes the first
// 100000 bytes of the rest.
void StartNonStopPaging(Node& node, DoorRun& door, LoopbackCaller& caller, const char* keys) {
  int port = FreeLoopbackPort();
  ASSERT_TRUE(node.Start(door, port));
  ASSERT_TRUE(caller.Connect(port, 20));
  ASSERT_TRUE(caller.WaitFor("on-stop ? ")) << keys;
  caller.Send("N");
  ASSERT_TRUE(caller.Read(100000)) << keys;
}

TEST(SerialLine, AHangUpInNonStopPagingEndsTheSession) {
  for (const char* keys : {"", "FOSSIL\r\n"}) {
    Node node(keys, 2 << 20);
    DoorRun door;
    LoopbackCaller caller;
    ASSERT_NO_FATAL_FAILURE(StartNonStopPaging(node, door, caller, keys));
    caller.HangUp();
    EXPECT_EQ(door.Wait(), 0) << keys;
    EXPECT_NE(door.screen.find("Carrier Dropped, returning to BBS."), std::string::npos)
        << keys << door.screen.substr(door.screen.size() > 300 ? door.screen.size() - 300 : 0);
    EXPECT_FALSE(node.FlagLeft()) << keys;
  }
}

// The caller's Ctrl-C reaches the door between two characters however fast
// it sends: little more than what was on its way arrives after it.
TEST(SerialLine, CtrlCFromTheCallerStopsNonStopPaging) {
  for (const char* keys : {"", "FOSSIL\r\n"}) {
    Node node(keys, 4 << 20);
    DoorRun door;
    LoopbackCaller caller;
    ASSERT_NO_FATAL_FAILURE(StartNonStopPaging(node, door, caller, keys));
    caller.Send("\x03");
    size_t atKey = caller.got.size();
    caller.ToTheEnd();
    EXPECT_EQ(door.Wait(), 0) << keys;
    EXPECT_EQ(caller.got.find("[End of File]"), std::string::npos) << keys;
    EXPECT_LT(caller.got.size() - atKey, 1u << 20) << keys;
    caller.HangUp();
  }
}

}  // namespace

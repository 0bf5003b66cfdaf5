// A whole session for a caller on a loopback TCP line: a ZIP's members are
// listed in the archive's order, not by name, at the top level and one level
// deeper, as DOS lists what a DOS archiver wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_makers.h"
#include "fakes.h"
#include "loopback.h"
#include "remote_door.h"

namespace {

const std::vector<std::string> kOrder = {"ZEBRA.TXT", "APPLE.TXT", "MANGO.TXT"};

// Waits for every name and then prompt after at; each name's place on the
// line, where it first appears.
std::vector<size_t> Places(LoopbackCaller& caller, size_t at, const std::vector<std::string>& names,
                           const std::string& prompt) {
  std::vector<size_t> places;
  size_t last = at;
  for (const std::string& name : names) {
    EXPECT_TRUE(caller.WaitFor(name, at)) << name << ": " << caller.got.substr(at);
    places.push_back(caller.got.find(name, at));
    if (places.back() != std::string::npos) last = std::max(last, places.back());
  }
  EXPECT_TRUE(caller.WaitFor(prompt, last)) << caller.got.substr(at);
  return places;
}

TEST(ListingOrder, BothLevelsListTheMembersInTheArchivesOrder) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
  std::string t = MakeTempDir();
  for (const char* d : {"/DROP", "/NODE1", "/WORK"}) ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  std::vector<ArchiveEntry> fruit;
  for (const std::string& name : kOrder) fruit.push_back({name, name + "\r\n"});
  std::vector<ArchiveEntry> outer = fruit;
  outer.push_back({"INNER.ZIP", MakeZip(fruit)});
  WriteFile(t + "/DEMO.ZIP", MakeZip(outer));
  WriteFile(t + "/DROP/door.sys",
            ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
  WriteFile(t + "/ZG.CTL", "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY " + std::string(ZG_BINARY_DIR) +
                               "/archivers\r\nWORK DIRECTORY WORK\r\n");
  int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  DoorRun door;
  ASSERT_TRUE(door.Start(t, {"/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\"},
                         {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port)}));
  LoopbackCaller caller;
  ASSERT_TRUE(caller.Connect(port, 20));

  std::vector<std::string> top = kOrder;
  top.push_back("INNER.ZIP");
  std::vector<size_t> at = Places(caller, 0, top, "to View? ");
  for (size_t i = 1; i < at.size(); i++)
    EXPECT_LT(at[i - 1], at[i]) << top[i - 1] << " before " << top[i] << ": " << caller.got;

  size_t from = caller.got.size();
  caller.Send("INNER.ZIP\r");
  at = Places(caller, from, kOrder, "Filename");
  for (size_t i = 1; i < at.size(); i++)
    EXPECT_LT(at[i - 1], at[i]) << kOrder[i - 1] << " before " << kOrder[i] << ": "
                                << caller.got.substr(from);

  from = caller.got.size();
  caller.Send("Q\r");
  EXPECT_TRUE(caller.WaitFor("to View? ", from));
  caller.Send("Q\r");
  caller.ToTheEnd();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(system(("rm -rf '" + t + "'").c_str()), 0);
}

}  // namespace

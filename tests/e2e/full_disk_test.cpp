// The real program for a caller on a loopback line, unpacking an archive
// onto a temporary disk too small for it: nothing half written is listed or
// paged, and the caller reads once that the archive could not be unpacked
// whole. The disk is a tmpfs of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_makers.h"
#include "fakes.h"
#include "remote_door.h"
#include "small_disk.h"

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& in, const std::string& what) {
  size_t n = 0;
  for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) n++;
  return n;
}

// A node directory whose tmp (the door's TMPDIR) is a disk of 2 MiB.
struct SmallTempNode {
  std::string dir = fs::canonical(MakeTempDir()).string();
  bool mounted = false;
  std::string why;
  SmallTempNode() {
    for (const char* d : {"/DROP", "/NODE1", "/WORK", "/tmp"}) fs::create_directory(dir + d);
    mounted = MountSmallDisk(dir + "/tmp", 2 << 20, why);
  }
  ~SmallTempNode() {
    if (mounted) UnmountSmallDisk(dir + "/tmp");
    fs::remove_all(dir);
  }
};

TEST(FullDisk, AMemberThatDidNotFitIsNeitherListedNorLeft) {
  if (system("command -v unzip >/dev/null") != 0) GTEST_SKIP() << "unzip is not installed";
  SmallTempNode node;
  if (!node.mounted) GTEST_SKIP() << node.why;
  const std::string& t = node.dir;
  WriteFile(t + "/DEMO.ZIP", MakeZip({{"README.TXT", "Readme\r\n"},
                                      {"BIG.TXT", std::string(4 << 20, 'x')},
                                      {"ZLAST.TXT", "Last\r\n"}}));
  WriteFile(t + "/DROP/door.sys",
            ReadFile(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/DOOR.SYS"));
  WriteFile(t + "/ZG.CTL", "BBSTYPE DOORSYS\r\nARCHIVE DIRECTORY " + std::string(ZG_BINARY_DIR) +
                               "/archivers\r\nWORK DIRECTORY WORK\r\n");
  int port = FreeLoopbackPort();
  DoorRun door;
  ASSERT_TRUE(door.Start(
      t, {"/TZG.CTL", "/FDEMO.ZIP", "/DNODE1", "/PDROP\\"},
      {"ZIPGLASS_COM2=tcp-listen:127.0.0.1:" + std::to_string(port), "TMPDIR=" + t + "/tmp"}));
  LoopbackCaller caller;
  ASSERT_TRUE(caller.Connect(port, 20));
  ASSERT_TRUE(caller.WaitFor("to View? ")) << caller.got;
  EXPECT_EQ(Count(caller.got, "the archive could not be unpacked whole"), 1u) << caller.got;
  EXPECT_EQ(caller.got.find("BIG.TXT"), std::string::npos) << caller.got;
  EXPECT_EQ(FilesIn(t + "/NODE1"), std::vector<std::string>{});
  caller.Send("Q\r");
  caller.ToTheEnd();
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_NE(door.screen.find("the disk is full"), std::string::npos) << door.screen;
}

}  // namespace

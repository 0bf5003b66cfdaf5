// DOS file services over host directories: find, attributes, links,
// sharing between processes, the whole-file lock, devices, environment.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fakes.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/devicenames.h"
#include "pc/dos.h"

namespace {

class DosFiles : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    unsetenv("ZIPGLASS_DRIVE_C");
    ResetTestPc();
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    unsetenv("ZIPGLASS_DRIVE_C");
    std::filesystem::remove_all(dir);
  }
  // P and H give the same path in two types: P for the DOS calls under test, H for setting up or
  // checking the file through the host.
  PString P(const std::string& name) const { return PString(dir + "/" + name); }
  std::string H(const std::string& name) const { return dir + "/" + name; }

  // Every name a search gives, in order.
  std::vector<std::string> Names(const std::string& pattern, uint8_t mask,
                                 uint16_t* firstResult = nullptr) {
    std::vector<std::string> out;
    SearchRec rec;
    uint16_t r = DosFindFirst(PString(pattern), mask, rec);
    if (firstResult) *firstResult = r;
    while (r == 0) {
      out.push_back(rec.name.Str());
      r = DosFindNext(rec);
    }
    EXPECT_EQ(r, 18);
    return out;
  }
};

// Sorts by byte value, so capitals come before small letters: README sorts ahead of b.txt.
// Expected lists must be written in that order.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(DosFiles, WildcardsMatchAsDosDoes) {
  for (const char* n : {"README", "A.TXT", "b.txt", "FILE1.ZIP", "FILE12.ZIP", "x.tar.gz"})
    WriteFile(H(n), "x");
  struct Case {
    const char* pattern;
    std::vector<std::string> want;
  } cases[] = {
      {"*.*", {"A.TXT", "FILE1.ZIP", "FILE12.ZIP", "README", "b.txt", "x.tar.gz"}},
      {"*", {"A.TXT", "FILE1.ZIP", "FILE12.ZIP", "README", "b.txt", "x.tar.gz"}},
      {"*.txt", {"A.TXT", "b.txt"}},
      {"FILE?.ZIP", {"FILE1.ZIP"}},
      {"FILE??.ZIP", {"FILE1.ZIP", "FILE12.ZIP"}},  // a trailing ? also stands for nothing
      {"*.", {"README"}},
      {"README.*", {"README"}},
      {"readme.???", {"README"}},
      {"*.GZ", {"x.tar.gz"}},
      {"a.txt", {"A.TXT"}},
      {"A.TX", {}},
      {"*.ZIPX", {}},
  };
  for (const auto& c : cases) {
    uint16_t first = 0;
    auto got = Sorted(Names(dir + "/" + c.pattern, 0, &first));
    EXPECT_EQ(got, c.want) << c.pattern;
    EXPECT_EQ(first, c.want.empty() ? 18 : 0) << c.pattern;
  }
}

TEST_F(DosFiles, FindGivesDotsFirstInSubdirectoriesThenCreationOrder) {
  mkdir(H("sub").c_str(), 0777);
  // Made before any search of the directory, a clock tick apart: their birth
  // times order them (the host lists them in hash order).
  std::vector<std::string> order = {"one.txt", "two.txt", "three.txt", "four.txt", "inner"};
  for (const auto& n : order) {
    if (n == "inner")
      mkdir(H("sub/inner").c_str(), 0777);
    else
      WriteFile(H("sub/") + n, "abc");
    usleep(15 * 1000);
  }

  std::vector<std::string> want = {".", ".."};
  want.insert(want.end(), order.begin(), order.end());
  EXPECT_EQ(Names(H("sub/*.*"), AttrAnyFile), want);

  // Without the directory bit: no dots, no directories.
  std::vector<std::string> files(order.begin(), order.end() - 1);
  EXPECT_EQ(Names(H("sub/*.*"), AttrArchive), files);

  SearchRec rec;
  ASSERT_EQ(DosFindFirst(P("sub/*.*"), AttrAnyFile, rec), 0);
  EXPECT_EQ(rec.attr, AttrDirectory);
  EXPECT_EQ(rec.size, 0);

  // A drive root has no dot entries.
  setenv("ZIPGLASS_DRIVE_C", H("sub").c_str(), 1);
  ResetTestPc();
  EXPECT_EQ(Names("C:\\*.*", AttrAnyFile), order);
  EXPECT_EQ(Names("C:\\INNER\\*.*", AttrAnyFile), (std::vector<std::string>{".", ".."}));

  // A short DOS path may stand for a host directory of more than 255
  // characters: it is searched all the same.
  std::string deep = H("sub");
  while (deep.size() <= 300) {
    deep += "/" + std::string(100, 'd');
    mkdir(deep.c_str(), 0777);
  }
  WriteFile(deep + "/FOUND.TXT", "x");
  setenv("ZIPGLASS_DRIVE_C", deep.c_str(), 1);
  ResetTestPc();
  EXPECT_EQ(Names("C:\\*.*", AttrArchive), (std::vector<std::string>{"FOUND.TXT"}));
}

// Entries made once the directory has been searched (the clean-up runs
// before each unpack) are given in the order they were made, however fast:
// moved in, as the archivers place members, or written in place; a name
// deleted and made again goes to the end.
TEST_F(DosFiles, FindGivesEntriesInTheOrderTheyWereMade) {
  mkdir(H("d").c_str(), 0777);
  mkdir(H("tmp").c_str(), 0777);
  // An earlier caller's files, listed and deleted: the host gives their
  // inode numbers out again, in no particular order, within one tick of its
  // clock.
  for (int i = 0; i < 50; i++) WriteFile(H("d/OLD") + std::to_string(i), "x");
  EXPECT_EQ(Names(H("d/*.*"), 0).size(), 50u);
  for (int i = 0; i < 50; i++) unlink((H("d/OLD") + std::to_string(i)).c_str());
  EXPECT_EQ(Names(H("d/*.*"), 0), std::vector<std::string>{});

  std::vector<std::string> made;
  for (int i = 0; i < 300; i++) {
    std::string n = "F" + std::to_string(i * 7919 % 1000) + ".DAT";
    if (i % 2) {
      WriteFile(H("tmp/") + n, "x");
      ASSERT_EQ(rename((H("tmp/") + n).c_str(), (H("d/") + n).c_str()), 0);
    } else {
      WriteFile(H("d/") + n, "x");
    }
    made.push_back(n);
  }
  unlink(H("d/").append(made[0]).c_str());
  WriteFile(H("d/") + made[0], "again");
  std::rotate(made.begin(), made.begin() + 1, made.end());
  EXPECT_EQ(Names(H("d/*.*"), 0), made);

  // A fresh start forgets what it watched: the listing is read again, and
  // the same entries are still all there once each.
  ResetTestPc();
  EXPECT_EQ(Sorted(Names(H("d/*.*"), 0)), Sorted(made));
}

TEST_F(DosFiles, FindIsStableWhileFilesAreDeleted) {
  std::vector<std::string> made;
  for (int i = 0; i < 40; i++) {
    std::string n = "F" + std::to_string(i * 13 % 40) + ".DAT";
    made.push_back(n);
  }
  EXPECT_EQ(Names(H("*.*"), 0), std::vector<std::string>{});
  for (const auto& n : made) WriteFile(H(n), "x");
  std::vector<std::string> seen;
  SearchRec rec;
  uint16_t r = DosFindFirst(P("*.*"), 0, rec);
  while (r == 0) {
    seen.push_back(rec.name.Str());
    EXPECT_EQ(DosDelete(P(rec.name.Str())), 0);
    // Look-ups in between keep the search's place.
    EXPECT_FALSE(DirEntryExists(P(rec.name.Str())));
    EXPECT_FALSE(DirEntryExists(P("*.X")));
    r = DosFindNext(rec);
  }
  EXPECT_EQ(seen, made);

  // The clean-up's way: a new search for every file it deletes.
  for (const auto& n : made) WriteFile(H(n), "x");
  seen.clear();
  while (DosFindFirst(P("*.*"), 0, rec) == 0) {
    seen.push_back(rec.name.Str());
    ASSERT_EQ(DosDelete(P(rec.name.Str())), 0);
    ASSERT_LE(seen.size(), made.size());
  }
  EXPECT_EQ(seen, made);
}

TEST_F(DosFiles, AttributesAndStamps) {
  mkdir(H("D").c_str(), 0777);
  WriteFile(H("plain.txt"), "12345");
  uint8_t attr = 0;
  EXPECT_EQ(DosGetAttr(P("D"), attr), 0);
  EXPECT_EQ(attr, AttrDirectory);
  EXPECT_EQ(DosGetAttr(P("PLAIN.TXT"), attr), 0);
  EXPECT_EQ(attr, AttrArchive);
  // A missing last name gives 2 (file not found), while a missing directory on the way gives 3
  // (path not found).
  EXPECT_EQ(DosGetAttr(P("none"), attr), 2);
  EXPECT_EQ(DosGetAttr(P("none/x"), attr), 3);

  // Read-only holds even where the host would let a writer in (root).
  EXPECT_EQ(DosSetAttr(P("plain.txt"), AttrReadOnly), 0);
  EXPECT_EQ(DosGetAttr(P("plain.txt"), attr), 0);
  EXPECT_EQ(attr, AttrReadOnly);
  uint16_t h = 0;
  // Writing, re-creating and deleting are each refused with 5 (access denied), while the plain
  // read open further down still works.
  EXPECT_EQ(DosOpen(P("plain.txt"), 0x02, h), 5);
  EXPECT_EQ(DosCreate(P("plain.txt"), 0, h), 5);
  EXPECT_EQ(DosDelete(P("plain.txt")), 5);
  ASSERT_EQ(DosOpen(P("plain.txt"), 0x00, h), 0);
  EXPECT_EQ(DosClose(h), 0);
  // The attribute has to be cleared before the file can be deleted.
  EXPECT_EQ(DosSetAttr(P("plain.txt"), 0), 0);
  EXPECT_EQ(DosDelete(P("plain.txt")), 0);
  EXPECT_EQ(DosDelete(P("D")), 5);

  // Created read-only (hidden and system are ignored): the handle writes.
  ASSERT_EQ(DosCreate(P("SWAP.$$$"), AttrReadOnly | AttrHidden | AttrSystem, h), 0);
  uint16_t n = 0;
  EXPECT_EQ(DosWrite(h, "abc", 3, n), 0);
  EXPECT_EQ(n, 3);
  DosClose(h);
  // The file is read-only for later opens even though the creating handle could write, and neither
  // hidden, system nor archive is reported.
  EXPECT_EQ(DosGetAttr(P("swap.$$$"), attr), 0);
  EXPECT_EQ(attr, AttrReadOnly);

  // Stamps: local time, seconds in two-second steps.
  WriteFile(H("stamp"), "x");
  struct tm tm = {};
  // The tm fields count years from 1900 and months from 0, so 1 is February. A tm_isdst of -1
  // leaves daylight saving to mktime, which keeps the local hour at 14.
  tm.tm_year = 1995 - 1900;
  tm.tm_mon = 1;
  tm.tm_mday = 12;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  struct utimbuf ut = {mktime(&tm), mktime(&tm)};
  utime(H("stamp").c_str(), &ut);
  SearchRec rec;
  ASSERT_EQ(DosFindFirst(P("stamp"), 0, rec), 0);
  // The date packs years since 1980 from bit 9, the month from bit 5 and the day below: 7680 + 64
  // + 12 = 7756.
  EXPECT_EQ(rec.date, ((1995 - 1980) << 9) | (2 << 5) | 12);
  // The time packs hours from bit 11, minutes from bit 5 and half the seconds: 28672 + 160 + 4 =
  // 28836. The odd 9 seconds round down to 4 steps, or 8 seconds.
  EXPECT_EQ(rec.time, (14 << 11) | (5 << 5) | 4);
  EXPECT_EQ(rec.size, 1);
  ASSERT_EQ(DosOpen(P("stamp"), 0, h), 0);
  uint16_t t = 0, d = 0;
  // The open handle must report the same stamp as the search; note that time comes before date in
  // the arguments.
  EXPECT_EQ(DosGetFileTime(h, t, d), 0);
  EXPECT_EQ(t, rec.time);
  EXPECT_EQ(d, rec.date);
  DosClose(h);
}

TEST_F(DosFiles, LinksAndSpecialFilesAreNeverFollowed) {
  WriteFile(H("target.txt"), "secret");
  ASSERT_EQ(symlink(H("target.txt").c_str(), H("link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo(H("pipe").c_str(), 0666), 0);
  uint16_t h = 0;
  // To the DOS side the link looks absent, so opening gives 2, yet creating over it is refused
  // with 5 because the host name is taken.
  EXPECT_EQ(DosOpen(P("link.txt"), 0x40, h), 2);
  EXPECT_EQ(DosOpen(P("pipe"), 0x40, h), 2);  // and it does not hang
  EXPECT_EQ(DosCreate(P("link.txt"), 0, h), 5);
  EXPECT_EQ(ReadFile(H("target.txt")), "secret");
  uint8_t attr;
  EXPECT_EQ(DosGetAttr(P("link.txt"), attr), 2);
  EXPECT_FALSE(DirEntryExists(P("link.txt")));
  EXPECT_TRUE(DirEntryExists(P("target.txt")));
  // Nor is a linked directory on the way, spelt exactly or not; a directory
  // is no file to open.
  mkdir(H("real").c_str(), 0777);
  WriteFile(H("real/x.txt"), "x");
  ASSERT_EQ(symlink(H("real").c_str(), H("dirlink").c_str()), 0);
  for (const char* p : {"dirlink\\x.txt", "DIRLINK\\X.TXT"}) {
    // The link is the directory part here, so the error is 3 rather than 2.
    EXPECT_EQ(DosOpen(P(p), 0x40, h), 3) << p;
    EXPECT_FALSE(DirEntryExists(P(p))) << p;
  }
  EXPECT_EQ(DosOpen(P("real"), 0x40, h), 5);
  EXPECT_EQ(DosOpen(P("real"), 0x42, h), 5);
  ASSERT_EQ(DosOpen(P("real\\x.txt"), 0x40, h), 0);
  DosClose(h);
  // The directories are cleared away while link.txt and pipe stay, so the listing shows that both
  // are hidden from a search. With one regular file left, the order is fixed too.
  unlink(H("dirlink").c_str());
  unlink(H("real/x.txt").c_str());
  rmdir(H("real").c_str());
  EXPECT_EQ(Names(H("*.*"), AttrAnyFile), (std::vector<std::string>{".", "..", "target.txt"}));

  EXPECT_EQ(DosDelete(P("link.txt")), 0);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not show that the link, not its
  // target, was removed.
  EXPECT_NE(lstat(H("link.txt").c_str(), &st), 0);
  EXPECT_EQ(ReadFile(H("target.txt")), "secret");
}

TEST_F(DosFiles, ReadWriteSeekAndZeroLengthWriteCuts) {
  uint16_t h = 0, n = 0;
  ASSERT_EQ(DosCreate(P("data.bin"), 0, h), 0);
  // Handles 0 to 4 are the DOS standard handles, so a newly created file starts at 5 or above.
  EXPECT_GE(h, 5);
  EXPECT_EQ(DosWrite(h, "0123456789", 10, n), 0);
  uint32_t pos = 0, size = 0;
  EXPECT_EQ(DosSeek(h, 4, 0, pos), 0);
  EXPECT_EQ(pos, 4u);
  // A write of no bytes sets the file's end at the current position: after the seek to 4, the ten
  // bytes are cut to "0123".
  EXPECT_EQ(DosWrite(h, "", 0, n), 0);
  EXPECT_EQ(DosFileSize(h, size), 0);
  EXPECT_EQ(size, 4u);
  // Origin 2 counts from the end, so -2 in a 4-byte file lands on 2. The read asks for 16 bytes
  // and gets the two that are left, "23".
  EXPECT_EQ(DosSeek(h, -2, 2, pos), 0);
  char buf[16] = {};
  EXPECT_EQ(DosRead(h, buf, sizeof buf, n), 0);
  EXPECT_EQ(std::string(buf, n), "23");
  // Origins run from 0 to 2; 3 gives error 1 (invalid function).
  EXPECT_EQ(DosSeek(h, 0, 3, pos), 1);
  EXPECT_EQ(DosClose(h), 0);
  // A closed handle gives 6 (invalid handle) for a second close and for a read alike.
  EXPECT_EQ(DosClose(h), 6);
  EXPECT_EQ(DosRead(h, buf, 1, n), 6);

  // Access is kept: a read-only handle does not write and vice versa.
  ASSERT_EQ(DosOpen(P("DATA.BIN"), 0x40, h), 0);
  EXPECT_EQ(DosWrite(h, "x", 1, n), 5);
  DosClose(h);
  ASSERT_EQ(DosOpen(P("data.bin"), 0x41, h), 0);
  EXPECT_EQ(DosRead(h, buf, 1, n), 5);
  // Opening for writing does not empty the file, so "ab" overwrites "01" at the start and "23"
  // remains.
  EXPECT_EQ(DosWrite(h, "ab", 2, n), 0);
  DosClose(h);
  EXPECT_EQ(ReadFile(H("data.bin")), "ab23");

  EXPECT_EQ(DosOpen(P("missing"), 0x40, h), 2);
  EXPECT_EQ(DosOpen(P("nodir/x"), 0x40, h), 3);
  // The low bits of the mode choose read (0), write (1) or both (2); 3 is no valid access and
  // gives 12.
  EXPECT_EQ(DosOpen(P("data.bin"), 0x03, h), 12);
  mkdir(H("adir").c_str(), 0777);
  EXPECT_EQ(DosOpen(P("adir"), 0x40, h), 5);
}

// Second open's result while a first open of the same file is held.
struct ShareCase {
  // The modes are DOS open bytes: the low digit is the access, the high digit the sharing mode,
  // from compatibility (0) through deny all (1), deny write (2) and deny read (3) to deny none
  // (4).
  uint8_t first, second;
  uint16_t want;
};

TEST_F(DosFiles, SharingTable) {
  WriteFile(H("f"), "x");
  const ShareCase cases[] = {
      {0x20, 0x20, 0},                     // two readers that deny writing
      {0x20, 0x40, 0},                     // a deny-none reader joins
      {0x20, 0x42, 32},                    // a writer is kept out
      {0x20, 0x41, 32}, {0x20, 0x00, 32},  // compatibility mode against a deny mode
      {0x40, 0x20, 0},  {0x42, 0x20, 32},  // deny write refused while a writer is in
      {0x42, 0x42, 0},                     // the usage log: deny none both ways
      {0x42, 0x02, 0},  {0x02, 0x02, 0},  {0x02, 0x40, 0},
      {0x02, 0x20, 32}, {0x10, 0x40, 32},  // deny all
      {0x40, 0x10, 32}, {0x31, 0x40, 32},  // deny read keeps readers out
      {0x31, 0x41, 0},                     // but not writers
  };
  for (const auto& c : cases) {
    uint16_t a = 0, b = 0;
    ASSERT_EQ(DosOpen(P("f"), c.first, a), 0);
    uint16_t r = DosOpen(P("f"), c.second, b);
    EXPECT_EQ(r, c.want) << std::hex << int(c.first) << " then " << int(c.second);
    if (r == 0) DosClose(b);
    DosClose(a);
    // Once the first is closed, the second gets in.
    ASSERT_EQ(DosOpen(P("f"), c.second, b), 0);
    DosClose(b);
  }
}

// Runs fn in a child process and gives its exit code.
template <typename Fn>
int InChild(Fn fn) {
  // _exit ends the child at once, without returning into the test framework or running exit
  // handlers. An exit status keeps 8 bits, enough for the small DOS codes returned here.
  return RunChild([&] { _exit(fn()); }).code;
}

TEST_F(DosFiles, SharingHoldsBetweenProcesses) {
  WriteFile(H("config.ctl"), "KEY VALUE\r\n");
  uint16_t h = 0;
  // The parent holds a read handle that denies writing, so a child may join as a reader but not as
  // a writer.
  ASSERT_EQ(DosOpen(P("config.ctl"), 0x20, h), 0);
  EXPECT_EQ(InChild([&] {
              uint16_t c;
              return DosOpen(P("config.ctl"), 0x42, c);
            }),
            32);
  // Creating over the held file is refused with 5, where a plain open for writing gives 32.
  EXPECT_EQ(InChild([&] {
              uint16_t c;
              return DosCreate(P("config.ctl"), 0, c);
            }),
            5);
  EXPECT_EQ(ReadFile(H("config.ctl")), "KEY VALUE\r\n");  // not emptied
  EXPECT_EQ(InChild([&] {
              uint16_t c;
              return DosOpen(P("config.ctl"), 0x20, c);
            }),
            0);
  DosClose(h);
  // The same open that gave 32 now succeeds, so the refusal lasted only as long as the parent's
  // handle.
  EXPECT_EQ(InChild([&] {
              uint16_t c;
              return DosOpen(P("config.ctl"), 0x42, c);
            }),
            0);
}

TEST_F(DosFiles, WholeFileLockSerialisesProcesses) {
  WriteFile(H("usage.log"), "");
  uint16_t h = 0;
  ASSERT_EQ(DosOpen(P("usage.log"), 0x42, h), 0);
  ASSERT_EQ(DosLockFile(h, true), 0);
  // The child sends a byte through this pipe once it has the file open, so the parent does not go
  // on before then.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    uint16_t c = 0, n = 0;
    uint32_t pos = 0;
    if (DosOpen(P("usage.log"), 0x42, c)) _exit(1);
    if (write(ready[1], "r", 1) != 1) _exit(1);
    if (DosLockFile(c, true)) _exit(2);  // waits for the parent
    // The seek to the end comes after the lock is granted. Done earlier it would give position 0,
    // and "C" would overwrite the parent's "P".
    DosSeek(c, 0, 2, pos);
    DosWrite(c, "C", 1, n);
    DosLockFile(c, false);
    _exit(0);
  }
  char b;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  // The pause gives the child time to reach the lock and wait. The order "PC" does not depend on
  // it, because the parent holds the lock until its own write is done.
  usleep(200 * 1000);
  uint16_t n = 0;
  uint32_t pos = 0;
  DosSeek(h, 0, 2, pos);
  EXPECT_EQ(DosWrite(h, "P", 1, n), 0);
  EXPECT_EQ(DosLockFile(h, false), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  // A status of 1 means the child's open or signal failed, 2 that its lock call failed.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(H("usage.log")), "PC");
  // The lock does not get in the way of sharing or of other opens' reads.
  uint16_t r = 0;
  ASSERT_EQ(DosLockFile(h, true), 0);
  ASSERT_EQ(DosOpen(P("usage.log"), 0x40, r), 0);
  char buf[4];
  EXPECT_EQ(DosRead(r, buf, 4, n), 0);
  // Four bytes are asked for, but the file holds just "PC", so 2 come back.
  EXPECT_EQ(n, 2);
  DosClose(r);
  DosClose(h);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(DosFiles, DevicesAndStandardHandles) {
  uint16_t h = 0, n = 0;
  ASSERT_EQ(DosOpen(PString("NUL"), 0x02, h), 0);
  // NUL accepts everything, reporting the full count, and a read from it is at its end at once
  // with 0 bytes and no error.
  EXPECT_EQ(DosWrite(h, "abc", 3, n), 0);
  EXPECT_EQ(n, 3);
  char buf[4];
  EXPECT_EQ(DosRead(h, buf, 4, n), 0);
  EXPECT_EQ(n, 0);
  DosClose(h);
  EXPECT_EQ(DosOpen(P("nul.txt"), 0x00, h), 0);  // a device in any directory
  DosClose(h);
  // Handle 1 is standard output and needs no open; its text arrives at the test console.
  EXPECT_EQ(DosWrite(1, "hi", 2, n), 0);
  EXPECT_NE(TestConsole->text.find("hi"), std::string::npos);
  EXPECT_EQ(DosWrite(77, "x", 1, n), 6);
}

// Every name of the one device list opens its device, in any directory and
// with any extension, though a file of that name is there; the stand-ins'
// marked form of it opens the file. EMMXXXX0 is a device only while the
// expanded-memory manager is loaded.
TEST_F(DosFiles, DeviceNamesWinOverFilesAndMarkedNamesDoNot) {
  auto reads = [&](const std::string& name) {
    uint16_t h = 0, n = 0;
    if (DosOpen(P(name), 0x00, h) != 0) return std::string("(no open)");
    char buf[16];
    DosRead(h, buf, sizeof buf, n);
    DosClose(h);
    return std::string(buf, n);
  };
  for (std::string_view d : DosDeviceNames) {
    std::string marked = ("_" + std::string(d)).substr(0, 8);
    for (const char* ext : {"", ".TXT"}) {
      WriteFile(H(std::string(d) + ext), "file");
      WriteFile(H(marked + ext), "file");
      EXPECT_EQ(reads(std::string(d) + ext), "") << d << ext;
      EXPECT_EQ(reads(marked + ext), "file") << marked << ext;
    }
  }
  setenv("ZIPGLASS_EMS", "off", 1);
  ResetTestPc();
  unsetenv("ZIPGLASS_EMS");
  EXPECT_EQ(reads("EMMXXXX0.TXT"), "file");
}

TEST_F(DosFiles, DirEntryLookups) {
  WriteFile(H("FILE_ID.DIZ"), "hello");
  mkdir(H("sub").c_str(), 0777);
  EXPECT_TRUE(DirEntryExists(P("file_id.diz")));
  EXPECT_EQ(DirEntrySize(P("file_id.diz")), 5);
  EXPECT_TRUE(DirEntryExists(P("SUB")));
  EXPECT_EQ(DirEntrySize(P("sub")), 0);
  EXPECT_FALSE(DirEntryExists(P("nothere")));
  EXPECT_EQ(DirEntrySize(P("nothere")), -1);
  EXPECT_FALSE(DirEntryExists(PString("")));
  EXPECT_FALSE(DirEntryExists(P("nodir/x")));
}

TEST_F(DosFiles, DrivesDirectoriesAndFreeSpace) {
  setenv("ZIPGLASS_DRIVE_C", dir.c_str(), 1);
  ResetTestPc();
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(DosMkDir(PString("C:\\Work")), 0);
  EXPECT_EQ(DosMkDir(PString("C:\\WORK")), 5);
  EXPECT_EQ(DosSetDrive(uint8_t(2)), 0);
  EXPECT_EQ(DosGetDrive(), 2);
  EXPECT_EQ(DosChDir(PString("C:\\work")), 0);
  PString cur;
  EXPECT_EQ(DosGetCurDir(0, cur), 0);
  EXPECT_EQ(cur, "Work");
  EXPECT_EQ(DosGetCurDir(9, cur), 15);  // I: is not mapped
  EXPECT_GT(DosDiskFree(0), 0);
  EXPECT_EQ(DosDiskFree(9), -1);
  EXPECT_EQ(DosChDir(PString("C:\\")), 0);
  EXPECT_EQ(DosChDir(PString("nowork")), 3);
  ASSERT_EQ(chdir(cwd), 0);
}

// A DOS call costs the program one call's time, typed or by INT 21h (whose
// typed function must not charge it again), searches that look up inside
// included.
TEST_F(DosFiles, EachCallCostsOneCall) {
  ASSERT_EQ(std::system(("touch " + H("a.txt")).c_str()), 0);
  auto int21 = [](uint8_t ah) {
    return [ah] {
      Regs r;
      r.ax = static_cast<uint16_t>(ah << 8);
      Intr(0x21, r);
    };
  };
  uint8_t attr = 0;
  SearchRec rec;
  const struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"typed time",
       [] {
         uint8_t h, m, s, c;
         DosGetTime(h, m, s, c);
       }},
      {"INT 21h time", int21(0x2C)},
      {"INT 21h drive", int21(0x19)},
      {"INT 21h vector", int21(0x35)},
      {"typed drive after INT 21h", [] { DosGetDrive(); }},
      {"attributes", [&] { DosGetAttr(P("a.txt"), attr); }},
      {"find first", [&] { DosFindFirst(P("*.TXT"), AttrAnyFile, rec); }},
      {"find next", [&] { DosFindNext(rec); }},
      {"entry by wildcard", [&] { DirEntryExists(P("A.*")); }},
  };
  for (const auto& c : cases) {
    PcTime before = ClockNow();
    c.call();
    EXPECT_EQ(ClockNow() - before, CallNs) << c.name;
  }
}

TEST_F(DosFiles, ClockVersionEnvironmentAndParameters) {
  TestClock->SetTime(9, 5, 7, 3);
  uint8_t hh, mm, ss, cc, month, day, dow;
  uint16_t year;
  DosGetTime(hh, mm, ss, cc);
  DosGetDate(year, month, day, dow);
  EXPECT_EQ(std::vector<int>({hh, mm, ss, cc}), std::vector<int>({9, 5, 7, 3}));
  EXPECT_EQ(std::vector<int>({year, month, day, dow}), std::vector<int>({1995, 2, 12, 0}));
  EXPECT_EQ(DosVersion() & 0xFF, 7);
  EXPECT_EQ(DosVersion() >> 8, 10);

  const char* old = std::getenv("COMSPEC");
  std::string saved = old ? old : "";
  unsetenv("COMSPEC");
  ResetTestPc();
  std::string comspec = GetEnvWhole(PString("COMSPEC"));
  EXPECT_EQ(comspec.substr(0, 1), "/");
  EXPECT_TRUE(comspec.ends_with("/archivers/COMMAND.COM")) << comspec;
  setenv("COMSPEC", "/bin/mine", 1);
  ResetTestPc();
  EXPECT_EQ(GetEnvWhole(PString("COMSPEC")), "/bin/mine");
  EXPECT_EQ(GetEnvWhole(PString("comspec")), "");
  EXPECT_EQ(GetEnvNoCase(PString("comspec")), "/bin/mine");
  if (old)
    setenv("COMSPEC", saved.c_str(), 1);
  else
    unsetenv("COMSPEC");

  SetEnv(PString("ZGX"), PString("1"));
  SetEnv(PString("ZGX"), PString("2"));
  int found = 0;
  for (const std::string& e : EnvStrings())
    if (e == "ZGX=2") found++;
  EXPECT_EQ(found, 1);
  SetEnv(PString("ZGX"), PString(""));
  EXPECT_EQ(GetEnvWhole(PString("ZGX")), "");

  const char* argv[] = {"zipglass", "/Ffoo.zip", "/L"};
  SetParams(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(1), "/Ffoo.zip");
  EXPECT_EQ(ParamStr(3), "");
  ResetTestPc();
  EXPECT_EQ(ParamCount(), 0);
}

}  // namespace

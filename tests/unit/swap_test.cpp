// The expanded-memory manager behind INT 67h and the swapping shell that
// moves the door's image out to EMS pages or a swap file around a program.
#include "dos/swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "fixtures.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/ems.h"
#include "pc/memory.h"

namespace {

Regs Ems(uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  Intr(0x67, r);
  return r;
}

TEST(EmsManager, StatusCountsAllocationAndFree) {
  ResetTestPc();
  EXPECT_EQ(Ems(0x4000).ah(), EmsOk);
  EXPECT_EQ(Ems(0x4100).bx, EmsFrameSegment);
  Regs counts = Ems(0x4200);
  EXPECT_EQ(counts.bx, EmsTotalPages);
  EXPECT_EQ(counts.dx, EmsTotalPages);

  Regs a = Ems(0x4300, 5);
  ASSERT_EQ(a.ah(), EmsOk);
  Regs b = Ems(0x4300, 2);
  ASSERT_EQ(b.ah(), EmsOk);
  EXPECT_NE(a.dx, b.dx);
  EXPECT_EQ(Ems(0x4200).bx, EmsTotalPages - 7);
  EXPECT_EQ(Ems(0x4300, EmsTotalPages + 1).ah(), EmsTooManyTotal);
  EXPECT_EQ(Ems(0x4300, EmsTotalPages - 6).ah(), EmsTooManyFree);

  EXPECT_EQ(Ems(0x4500, 0, a.dx).ah(), EmsOk);
  EXPECT_EQ(Ems(0x4500, 0, a.dx).ah(), EmsBadHandle);
  EXPECT_EQ(Ems(0x4200).bx, EmsTotalPages - 2);
}

TEST(EmsManager, MappedPagesKeepWhatWasWrittenThroughTheFrame) {
  ResetTestPc();
  uint16_t h = Ems(0x4300, 3).dx;
  uint8_t* frame = MemAt(EmsFrameSegment, 0);
  for (uint16_t page = 0; page < 3; page++) {
    ASSERT_EQ(Ems(0x4400, page, h).ah(), EmsOk);
    std::memset(frame, 'a' + page, EmsPageBytes);
  }
  ASSERT_EQ(Ems(0x4401, 2, h).ah(), EmsOk);  // page 2 in the second physical page too
  ASSERT_EQ(Ems(0x4400, 1, h).ah(), EmsOk);
  EXPECT_EQ(frame[0], 'b');
  EXPECT_EQ(frame[EmsPageBytes - 1], 'b');
  EXPECT_EQ(frame[EmsPageBytes], 'c');

  // Errors leave the mapping alone.
  EXPECT_EQ(Ems(0x4400, 3, h).ah(), EmsBadLogical);
  EXPECT_EQ(Ems(0x4404, 0, h).ah(), EmsBadPhysical);
  EXPECT_EQ(Ems(0x4400, 0, h + 1).ah(), EmsBadHandle);
  EXPECT_EQ(frame[0], 'b');

  // A saved page map comes back after other mappings; once only.
  EXPECT_EQ(Ems(0x4800, 0, h).ah(), EmsNoSavedMap);
  ASSERT_EQ(Ems(0x4700, 0, h).ah(), EmsOk);
  EXPECT_EQ(Ems(0x4700, 0, h).ah(), EmsMapSaved);
  Ems(0x4400, 0, h);
  EXPECT_EQ(frame[0], 'a');
  ASSERT_EQ(Ems(0x4800, 0, h).ah(), EmsOk);
  EXPECT_EQ(frame[0], 'b');
  EXPECT_EQ(Ems(0x4800, 0, h).ah(), EmsNoSavedMap);
}

TEST(EmsManager, SwitchedOffThereIsNoDeviceToOpen) {
  ResetTestPc();
  uint16_t handle;
  ASSERT_EQ(DosOpen("EMMXXXX0", 2, handle), 0);
  DosClose(handle);
  setenv("ZIPGLASS_EMS", "off", 1);
  ResetTestPc();
  unsetenv("ZIPGLASS_EMS");
  EXPECT_NE(DosOpen("EMMXXXX0", 2, handle), 0);
  EXPECT_EQ(Ems(0x4000).ax, 0x4000);  // nothing answers INT 67h
}

// A 70000-byte image: the code and data region and the heap in use above it.
constexpr uint32_t ImageBytes = 70000;

uint8_t ImageByte(uint32_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

FarPtr LayOutImage() {
  uint32_t start = Linear(SwapBoundary);
  for (uint32_t i = 0; i < ImageBytes; i++) Memory[start + i] = ImageByte(i);
  uint32_t end = start + ImageBytes;
  HeapPtr = {static_cast<uint16_t>(end >> 4), static_cast<uint16_t>(end & 15)};
  return HeapPtr;
}

bool ImageIntact() {
  uint32_t start = Linear(SwapBoundary);
  for (uint32_t i = 0; i < ImageBytes; i++)
    if (Memory[start + i] != ImageByte(i)) return false;
  return true;
}

// What the load-and-execute request saw, taken by a hook in front of DOS.
struct Seen {
  bool called = false;
  uint16_t blockParas = 0;
  std::string path, tail;
  std::string fcb1;
  std::vector<uint8_t> stored;  // the image as it lay in EMS or on disk
  bool imageGone = false;
} seen;
FarPtr dosVector;
void (*duringRun)() = nullptr;

void WatchingInt21(Regs& r) {
  if (r.ah() == 0x4B) {
    seen.called = true;
    seen.blockParas = DosBlockSize(PspSegment);
    seen.path = reinterpret_cast<const char*>(MemAt(r.ds, r.dx));
    const uint8_t* block = MemAt(r.es, r.bx);
    const uint8_t* tail = MemAt(block[4] | (block[5] << 8), block[2] | (block[3] << 8));
    seen.tail.assign(reinterpret_cast<const char*>(tail + 1), tail[0] + 1);
    const uint8_t* fcb = MemAt(block[8] | (block[9] << 8), block[6] | (block[7] << 8));
    seen.fcb1.assign(reinterpret_cast<const char*>(fcb), 12);
    if (duringRun) duringRun();
    HandlerAt(dosVector)(r);
    seen.imageGone = !ImageIntact();
    return;
  }
  HandlerAt(dosVector)(r);
}

class Swap : public TempDirTest {
 protected:
  std::string cwd;
  void SetUp() override {
    TempDirTest::SetUp();
    seen = Seen();
    duringRun = nullptr;
    cwd = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    dosVector = GetIntVec(0x21);
    SetIntVec(0x21, PlaceHandler(WatchingInt21));
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    TempDirTest::TearDown();
  }
  uint16_t ResidentParas() const { return static_cast<uint16_t>(SwapBoundary.seg - PspSegment); }
};

void StoredFromEms() {
  Regs r = Ems(0x4100);
  const uint8_t* frame = MemAt(r.bx, 0);
  uint16_t handle = 1;
  for (uint16_t page = 0; Ems(0x4400, page, handle).ah() == EmsOk; page++)
    seen.stored.insert(seen.stored.end(), frame, frame + EmsPageBytes);
}

TEST_F(Swap, ImageGoesToEmsPagesAndComesBack) {
  FarPtr top = LayOutImage();
  ASSERT_TRUE(SwapPrepare(top, "SWAP.$$$"));
  EXPECT_EQ(SwapByteCount, int32_t(ImageBytes));
  EXPECT_EQ(SwapInEms, 1);
  EXPECT_FALSE(SwapOnDisk);
  EXPECT_EQ(EmsFreePages(), EmsTotalPages - 5);
  EXPECT_FALSE(DirEntryExists("SWAP.$$$"));
  uint16_t before = DosBlockSize(PspSegment);

  duringRun = StoredFromEms;
  // The tail is cut at 126 characters, the path is passed whole.
  std::string longTail = "README.TXT OTHER.DOC " + std::string(110, 'x');
  EXPECT_EQ(SwapRun("/usr/bin/true", PString(longTail)), 0);
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.path, "/usr/bin/true");
  EXPECT_EQ(seen.tail, longTail.substr(0, 126) + "\r");
  EXPECT_EQ(seen.fcb1, std::string("\0README  TXT", 12));
  EXPECT_EQ(seen.blockParas, ResidentParas());
  EXPECT_TRUE(seen.imageGone);  // the program was loaded over it
  // Four full pages and 4464 bytes in the fifth, nothing after.
  ASSERT_EQ(seen.stored.size(), 5u * EmsPageBytes);
  bool same = true;
  for (uint32_t i = 0; i < ImageBytes; i++) same = same && seen.stored[i] == ImageByte(i);
  EXPECT_TRUE(same);
  EXPECT_TRUE(ImageIntact());
  EXPECT_EQ(DosBlockSize(PspSegment), before);

  // A second prepare keeps what is held; release gives it back.
  EXPECT_FALSE(SwapPrepare(top, "SWAP.$$$"));
  EXPECT_EQ(SwapInEms, 1);
  SwapRelease();
  EXPECT_EQ(SwapInEms, 0);
  EXPECT_EQ(EmsFreePages(), EmsTotalPages);
  SwapRelease();  // nothing held: nothing happens
  EXPECT_EQ(EmsFreePages(), EmsTotalPages);
}

void StoredFromFile() {
  std::string bytes = ReadFile("SWAP.$$$");
  seen.stored.assign(bytes.begin(), bytes.end());
}

TEST_F(Swap, ImageGoesToTheSwapFileWithoutEms) {
  FarPtr top = LayOutImage();
  SwapPreferEms = false;
  ASSERT_TRUE(SwapPrepare(top, "SWAP.$$$"));
  EXPECT_TRUE(SwapOnDisk);
  EXPECT_EQ(SwapInEms, 0);
  EXPECT_EQ(std::string(SwapKindNames[SwapInEms]), "on disk");
  EXPECT_TRUE(DirEntryExists("SWAP.$$$"));

  duringRun = StoredFromFile;
  EXPECT_EQ(SwapRun("/usr/bin/true", ""), 0);
  EXPECT_TRUE(seen.imageGone);
  ASSERT_EQ(seen.stored.size(), ImageBytes);
  bool same = true;
  for (uint32_t i = 0; i < ImageBytes; i++) same = same && seen.stored[i] == ImageByte(i);
  EXPECT_TRUE(same);
  EXPECT_TRUE(ImageIntact());
  // A program that cannot be started is reported after the image is back.
  EXPECT_EQ(SwapRun("NOSUCH.EXE", ""), 2);
  EXPECT_TRUE(ImageIntact());

  SwapRelease();
  EXPECT_FALSE(SwapOnDisk);
  EXPECT_FALSE(std::filesystem::exists(dir + "/SWAP.$$$"));
}

TEST_F(Swap, NoRoomNoNameOrNothingToSwapIsRefused) {
  FarPtr top = LayOutImage();
  SwapPreferEms = false;
  EXPECT_FALSE(SwapPrepare(top, "Q:SWAP.$$$"));  // a drive that is not there has no room
  EXPECT_FALSE(SwapPrepare(top, ""));
  EXPECT_FALSE(SwapPrepare(top, PString(std::string(80, 'S'))));
  EXPECT_FALSE(SwapPrepare(SwapBoundary, "SWAP.$$$"));
  EXPECT_FALSE(SwapOnDisk);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // Nothing held: nothing is started.
  EXPECT_EQ(SwapRun("/usr/bin/true", ""), 1);
  EXPECT_FALSE(seen.called);
}

// The program path is a host value (COMSPEC under a long install
// directory): DOS gets it whole, however long the host allows it to be.
TEST_F(Swap, AHostPathIsStartedWholeAndOnlyOneTooLongForTheHostIsRefused) {
  FarPtr top = LayOutImage();
  ASSERT_TRUE(SwapPrepare(top, "SWAP.$$$"));
  std::string path = dir;
  while (path.size() < 3800) {
    path += "/" + std::string(200, 'd');
    ASSERT_TRUE(std::filesystem::create_directory(path));
  }
  path += "/true";
  std::filesystem::copy_file("/usr/bin/true", path);
  EXPECT_EQ(SwapRun(path, ""), 0);
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.path, path);
  EXPECT_TRUE(ImageIntact());
  seen = Seen();
  EXPECT_EQ(SwapRun("/" + std::string(4095, 'p'), ""), 3);
  EXPECT_FALSE(seen.called);
  EXPECT_TRUE(ImageIntact());
  SwapRelease();
}

TEST_F(Swap, ASwapFileAnotherNodeHoldsIsNeverTouched) {
  FarPtr top = LayOutImage();
  SwapPreferEms = false;
  ASSERT_TRUE(SwapPrepare(top, "SWAP.$$$"));
  ASSERT_EQ(SwapRun("/usr/bin/true", ""), 0);
  // The other node, in the same directory.
  ChildRun other = RunChild([] {
    ResetTestPc();
    SwapPreferEms = false;
    Report(SwapPrepare(LayOutImage(), "SWAP.$$$") ? "took it" : "refused");
    SwapRelease();
  });
  EXPECT_EQ(other.report, "refused");
  EXPECT_EQ(ReadFile(dir + "/SWAP.$$$").size(), ImageBytes);
  SwapRelease();

  // A file left by a node that has ended is taken over and emptied.
  WriteFile(dir + "/SWAP.$$$", "left over");
  ASSERT_TRUE(SwapPrepare(top, "SWAP.$$$"));
  EXPECT_EQ(ReadFile(dir + "/SWAP.$$$"), "");
  SwapRelease();
  EXPECT_FALSE(std::filesystem::exists(dir + "/SWAP.$$$"));
}

// A door that cannot be put back ends at once, without its exit handlers.
void MarkingExit() { Report("exit handler ran"); }

void FreeTheEmsPages() { Ems(0x4500, 0, 1); }
void EmptyTheSwapFile() { truncate("SWAP.$$$", 0); }
void LeaveABlockAbove() {
  uint16_t seg;
  DosAllocBlock(0x100, seg);
}

TEST_F(Swap, EmergencyEndsWhenTheDoorCannotBePutBack) {
  struct Case {
    bool ems;
    void (*harm)();
    int code;
  } cases[] = {
      {true, FreeTheEmsPages, 253},
      {false, EmptyTheSwapFile, 254},
      {true, LeaveABlockAbove, 255},
  };
  for (const Case& c : cases) {
    ChildRun run = RunChild([&] {
      FarPtr top = LayOutImage();
      SwapPreferEms = c.ems;
      if (!SwapPrepare(top, "SWAP.$$$")) return;
      ExitProc = MarkingExit;
      duringRun = c.harm;
      SwapRun("/usr/bin/true", "");
      Report("went on");
    });
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.report, "");
    std::filesystem::remove(dir + "/SWAP.$$$");
  }
}

}  // namespace

// The door's FOSSIL client and the serial layer over it, against the PC's
// resident FOSSIL driver; every INT 14h request is watched on its way.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "comm/fossil.h"
#include "comm/serial.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/cpu.h"
#include "pc/crt.h"

namespace {
struct Request {
  uint16_t ax, bx, dx;
};
std::vector<Request> requests;
FarPtr driver;

void Watching(Regs& r) {
  requests.push_back({r.ax, r.bx, r.dx});
  if (InterruptHandler h = HandlerAt(driver)) h(r);
}

void WatchInt14() {
  requests.clear();
  driver = GetIntVec(0x14);
  SetIntVec(0x14, PlaceHandler(Watching));
}

std::vector<uint8_t> Functions() {
  std::vector<uint8_t> f;
  for (const Request& r : requests) f.push_back(static_cast<uint8_t>(r.ax >> 8));
  return f;
}
}  // namespace

TEST(FossilClient, EachCallIsItsRequestsToTheResidentDriver) {
  ResetTestPc();
  FossilPortIndex = 1;
  WatchInt14();
  ASSERT_TRUE(FossilInit());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].ax >> 8, 0x04);
  EXPECT_EQ(requests[0].bx, 0);
  EXPECT_EQ(requests[0].dx, 1);

  requests.clear();
  char ch = '?';
  EXPECT_FALSE(FossilReceive(ch));
  EXPECT_EQ(ch, 0);
  EXPECT_EQ(Functions(), std::vector<uint8_t>{0x03});

  TestLine->Send("q");
  Delay(1);
  requests.clear();
  EXPECT_TRUE(FossilCharReady());
  EXPECT_TRUE(FossilReceive(ch));
  EXPECT_EQ(ch, 'q');
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x03, 0x03, 0x02}));

  requests.clear();
  FossilSend('s');
  FossilDrain();
  EXPECT_EQ(requests[0].ax, 0x0100 | 's');
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x01, 0x08}));
  EXPECT_EQ(TestLine->out, "s");

  EXPECT_TRUE(FossilCarrier());
  TestLine->carrier = false;
  Delay(1);
  EXPECT_FALSE(FossilCarrier());
  FossilSend('t');  // no carrier: the byte goes nowhere, nothing waits
  EXPECT_EQ(TestLine->out, "s");

  requests.clear();
  FossilDeinit();
  EXPECT_EQ(Functions(), std::vector<uint8_t>{0x05});
  EXPECT_TRUE(TestLine->opened);  // releasing the port does not hang up
  for (const Request& r : requests) EXPECT_EQ(r.dx, 1);
}

TEST(FossilClient, EveryRequestFollowsTheVectorAsItIsNow) {
  ResetTestPc();
  EXPECT_FALSE(FossilCharReady());  // straight to the driver
  WatchInt14();
  FossilSend('a');
  EXPECT_EQ(Functions(), std::vector<uint8_t>{0x01});
  SetIntVec(0x14, driver);  // the hook is taken out again
  FossilSend('b');
  EXPECT_EQ(requests.size(), 1u);
  SetIntVec(0x14, PlaceHandler(Watching));
  EXPECT_FALSE(FossilCharReady());
  EXPECT_EQ(Functions(), (std::vector<uint8_t>{0x01, 0x03}));
  EXPECT_EQ(TestLine->out, "ab");
  SetIntVec(0x14, FarPtr{0, 0});   // nothing answers: the registers come back as they went
  EXPECT_TRUE(FossilCharReady());  // AX came back 0300h
  FossilSend('c');
  SetIntVec(0x14, driver);
  FossilSend('d');
  EXPECT_EQ(TestLine->out, "abd");
}

TEST(FossilClient, SpeedsBecomeRateCodes) {
  struct Case {
    int32_t speed;
    uint8_t al;
    long lineSpeed;  // what the driver makes of the code
  } cases[] = {
      {300, 0x43, 300},     {600, 0x63, 600},   {1200, 0x83, 1200},   {2400, 0xA3, 2400},
      {4800, 0xC3, 4800},   {9600, 0xE3, 9600}, {19200, 0x03, 19200}, {38400, 0x23, 38400},
      {57600, 0x43, 300},   {76800, 0x63, 600}, {115200, 0x83, 1200}, {14400, 0x03, 19200},
      {65536, 0x03, 19200}, {-1, 0x03, 19200},
  };
  for (const Case& c : cases) {
    ResetTestPc();
    WatchInt14();
    FossilSetBaud(c.speed);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ax, c.al) << c.speed;
    EXPECT_EQ(TestLine->speed, c.lineSpeed) << c.speed;
  }
}

TEST(FossilClient, WithoutAFossilLoadedNothingAnswers) {
  setenv("ZIPGLASS_FOSSIL", "off", 1);
  ResetTestPc();
  unsetenv("ZIPGLASS_FOSSIL");
  EXPECT_FALSE(FossilInit());
  EXPECT_FALSE(FossilCarrier());
  DoorSession.UseFossil = true;
  SerialSelectFossil();
  SerialOpen(1);
  EXPECT_FALSE(SerialOpenOk);
  EXPECT_FALSE(TestLine->opened);
}

TEST(SerialLayer, AFossilTheBoardSetUpIsNeitherInitialisedNorGivenASpeed) {
  ResetTestPc();
  DoorSession.UseFossil = SerialFossilNoInit = true;
  SerialSelectFossil();
  WatchInt14();
  SerialOpen(2);
  SerialSetSpeed(2400);
  EXPECT_EQ(FossilPortIndex, 1);
  EXPECT_TRUE(SerialOpenOk);
  EXPECT_TRUE(requests.empty());

  // Without FossilNoInit an open first releases the port used before, and
  // a close releases the current port whatever port it names.
  SerialFossilNoInit = false;
  SerialOpen(3);
  SerialClose(4);
  ASSERT_EQ(Functions(), (std::vector<uint8_t>{0x05, 0x04, 0x05}));
  EXPECT_EQ(requests[0].dx, 1);
  EXPECT_EQ(requests[1].dx, 2);
  EXPECT_EQ(requests[2].dx, 2);
  EXPECT_TRUE(SerialOpenOk);
}

// A caller who hangs up while the door sends through the FOSSIL ends the
// session at the next byte, as through the UART, not at the next key wait.
TEST(SerialLayer, AFossilSendSeesAHangUpAtOnce) {
  ResetTestPc();
  DoorSession.UseFossil = true;
  SerialSelectFossil();
  SerialOpen(1);
  ASSERT_TRUE(SerialOpenOk);
  std::string dir = MakeTempDir();
  WriteFile(dir + "/INUSE.FLG", "");
  ChildRun run = RunChild([&] {
    if (chdir(dir.c_str()) != 0) return;
    SerialSend('a');
    TestLine->carrier = false;
    ExitProc = [] { Report(TestConsole->text); };
    for (int i = 0; i < 100000; i++) SerialSend('b');
    Report("sent");
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.report.find("Carrier Dropped, returning to BBS."), std::string::npos) << run.report;
  EXPECT_EQ(run.report.find("sent"), std::string::npos);
  EXPECT_NE(access((dir + "/INUSE.FLG").c_str(), F_OK), 0);
  rmdir(dir.c_str());
}

namespace {
MemoryLine com1, com2;
uint16_t Int14Request(uint16_t port, uint8_t function, uint8_t al = 0) {
  Regs r;
  r.ax = static_cast<uint16_t>((function << 8) | al);
  r.dx = port;
  Intr(0x14, r);
  return r.ax;
}
}  // namespace

// The resident driver as a sending door meets it, one send and one status
// request for every byte, mostly without a look at the line: the caller's
// byte and a hang-up are still seen within a few hundred requests, two
// status requests in a row see the line as it is now, and another port's
// requests go to that port's line.
TEST(ResidentFossil, ASendingDoorStillSeesItsLine) {
  ResetTestPc();
  com1 = MemoryLine();
  com2 = MemoryLine();
  HostLineFactory = [](int com) -> HostLine* {
    return com == 1 ? &com1 : com == 2 ? &com2 : nullptr;
  };
  constexpr uint16_t Ready = 0x0100, Carrier = 0x0080;
  std::string sent;
  int seen = -1;
  for (int i = 0; i < 2000 && seen < 0; i++) {
    char c = static_cast<char>('a' + i % 26);
    Int14Request(0, 0x01, static_cast<uint8_t>(c));
    sent += c;
    if (i == 1000) com1.Send("k");
    if (Int14Request(0, 0x03) & Ready) seen = i;
  }
  EXPECT_EQ(com1.out, sent);
  EXPECT_GE(seen, 1000);
  EXPECT_LE(seen, 1000 + 256);
  EXPECT_EQ(Int14Request(0, 0x02), 'k');

  for (int i = 0; i < 300; i++) {
    Int14Request(0, 0x01, 'x');
    Int14Request(1, 0x01, 'y');
    Int14Request(1, 0x03);
  }
  EXPECT_EQ(com1.out, sent + std::string(300, 'x'));
  EXPECT_EQ(com2.out, std::string(300, 'y'));

  for (int i = 0; i < 10; i++) {
    Int14Request(0, 0x01, '.');
    Int14Request(0, 0x03);
  }
  com1.Send("q");
  Int14Request(0, 0x03);
  EXPECT_TRUE(Int14Request(0, 0x03) & Ready);
  EXPECT_EQ(Int14Request(0, 0x02), 'q');

  com1.carrier = false;
  int lost = -1;
  for (int i = 0; i < 1000 && lost < 0; i++) {
    Int14Request(0, 0x01, '.');
    if (!(Int14Request(0, 0x03) & Carrier)) lost = i;
  }
  EXPECT_GE(lost, 0);
  EXPECT_LE(lost, 256);
}

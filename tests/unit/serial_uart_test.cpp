// The door's UART driver and the serial layer over it, against the PC's
// 8250s and 8259s with in-memory lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/serial.h"
#include "comm/uart.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/ports.h"
#include "pc/uart8250.h"

namespace {
uint8_t MasterMask() { return PortIn(0x21); }
uint8_t SlaveMask() { return PortIn(0xA1); }
// In-service register of the controller at command port cmd.
uint8_t InService(uint16_t cmd) {
  PortOut(cmd, 0x0B);
  uint8_t v = PortIn(cmd);
  PortOut(cmd, 0x0A);
  return v;
}
// Lets time pass until the UART has taken in what the line holds.
void TakeIn(MemoryLine& line) {
  for (int i = 0; i < 200 && !line.in.empty(); i++) Delay(1);
  Delay(1);
}
std::string ReadRing(uint8_t p) {
  std::string s;
  while (UartInFree(p) != UartPorts[p].In.Size) s += static_cast<char>(UartReadChar(p));
  return s;
}
void SetIrq(int port, uint8_t irq) {
  uint16_t base[5];
  uint8_t irqs[5];
  SerialGetPortDefaults(base, irqs);
  irqs[port] = irq;
  SerialSetPortTable(base, irqs);
  UartCardPlace(port, base[port], irq);  // the machine is set up to match
}
}  // namespace

// The cards and controllers themselves, through their ports.
TEST(SerialCards, CardsSharingAnIrqDriveItTogether) {
  ResetTestPc();
  DisableInterrupts();  // requests stay in IRR where they can be seen
  auto requested = [] {
    PortOut(0x20, 0x0A);
    return (PortIn(0x20) & 0x10) != 0;
  };
  uint8_t vector = 0;
  PortOut(0x21, 0xEF);
  PortOut(0x3FC, 0x08);  // OUT2 on COM1 and COM3, both on IRQ 4
  PortOut(0x3EC, 0x08);
  PortOut(0x3F9, 0x02);  // COM1's THR-empty interrupt: a rising edge
  EXPECT_TRUE(requested());
  ASSERT_TRUE(PicAcknowledge(vector));
  EXPECT_EQ(vector, 0x0C);
  PortOut(0x20, 0x20);
  PortOut(0x3E9, 0x02);  // COM3 joins a line that is already high: no edge
  EXPECT_FALSE(requested());
  EXPECT_EQ(PortIn(0x3FA), 0x02);  // COM1 lets go; COM3 still holds the line
  PortOut(0x3F9, 0x00);
  PortOut(0x3F9, 0x02);
  EXPECT_FALSE(requested());
  EXPECT_EQ(PortIn(0x3FA), 0x02);
  EXPECT_EQ(PortIn(0x3EA), 0x02);  // now the line is low
  PortOut(0x3E9, 0x00);
  PortOut(0x3E9, 0x02);  // and rises again
  EXPECT_TRUE(requested());
  EXPECT_EQ(PortIn(0x3EA), 0x02);  // served before it was taken: no request is left
  EXPECT_FALSE(requested());
  EnableInterrupts();
}

// A card's line while its interrupt is in service or masked: each rise
// latches a request, a fall before the acknowledge takes it back, and the
// processor sees a request only when the mask and the levels in service
// let it through.
TEST(SerialCards, RequestsLatchOnEachRiseAndWaitForTheMaskAndTheEoi) {
  ResetTestPc();
  DisableInterrupts();
  uint8_t vector = 0;
  auto irr = [] {
    PortOut(0x20, 0x0A);
    return PortIn(0x20);
  };
  PortOut(0x3FC, 0x08);  // OUT2: COM1 drives IRQ 4, still masked
  PortOut(0x3F9, 0x02);
  EXPECT_EQ(irr(), 0x10);
  EXPECT_FALSE(PicRequesting());
  PortOut(0x21, 0xEF);  // unmasked: the latched request goes through
  EXPECT_TRUE(PicRequesting());
  EXPECT_EQ(PortIn(0x3FA), 0x02);  // served before the acknowledge: nothing is left
  EXPECT_FALSE(PicRequesting());
  PortOut(0x3F9, 0x00);
  PortOut(0x3F9, 0x02);
  EXPECT_TRUE(PicRequesting());
  ASSERT_TRUE(PicAcknowledge(vector));
  EXPECT_EQ(vector, 0x0C);
  EXPECT_FALSE(PicRequesting());
  EXPECT_EQ(PortIn(0x3FA), 0x02);  // the line falls
  PortOut(0x3F9, 0x00);
  PortOut(0x3F9, 0x02);  // and rises inside the handler: a new request
  EXPECT_EQ(irr(), 0x10);
  EXPECT_FALSE(PicRequesting());  // IRQ 4 is in service
  PortOut(0x3F9, 0x00);           // falls again before anyone took it
  EXPECT_EQ(irr(), 0x00);
  PortOut(0x3F9, 0x02);
  PortOut(0x20, 0x20);  // the EOI lets the last rise through
  EXPECT_TRUE(PicRequesting());
  ASSERT_TRUE(PicAcknowledge(vector));
  EXPECT_EQ(vector, 0x0C);
  PortOut(0x3FC, 0x00);  // OUT2 off: the line falls with the source still there
  EXPECT_EQ(irr(), 0x00);
  PortOut(0x20, 0x20);
  EXPECT_FALSE(PicRequesting());
  EXPECT_EQ(PortIn(0x3FA), 0x02);
  EnableInterrupts();
}

TEST(SerialCards, WhereCardsOverlapTheLowerComAnswersUntilItMoves) {
  ResetTestPc();
  UartCardPlace(4, 0x3F8, 3);
  PortOut(0x3FF, 0x5A);            // the scratch register of COM1, not COM4
  EXPECT_EQ(PortIn(0x2EF), 0xFF);  // COM4's old place is empty
  UartCardPlace(1, 0x280, 4);
  EXPECT_EQ(PortIn(0x3FF), 0x00);
  EXPECT_EQ(PortIn(0x287), 0x5A);
}

// A byte written to THR goes to the transmitter when it is free and keeps
// it busy for a character time from the divisor and LCR: 2400 bit/s, 8N1,
// ten bits in 4.17 ms.
TEST(SerialCards, TheTransmitterIsBusyForACharacterTime) {
  ResetTestPc();
  PortOut(0x3FB, 0x83);
  PortOut(0x3F8, 48);
  PortOut(0x3F9, 0);
  PortOut(0x3FB, 0x03);
  PortOut(0x3FC, 0x0B);  // DTR: the modem answers
  auto thre = [] { return PortIn(0x3FD) & 0x60; };
  EXPECT_EQ(thre(), 0x60);
  PortOut(0x3F8, 'a');  // straight into the transmitter
  EXPECT_EQ(thre(), 0x20);
  PortOut(0x3F8, 'b');  // waits in THR
  EXPECT_EQ(thre(), 0x00);
  Delay(4);
  EXPECT_EQ(thre(), 0x00);
  Delay(1);
  EXPECT_EQ(thre(), 0x20);  // b is in the transmitter
  Delay(5);
  EXPECT_EQ(thre(), 0x60);
  EXPECT_EQ(TestLine->out, "ab");
  // A program that polls LSR with nothing new moves the clock to the
  // transmitter's end, however few its reads.
  PortOut(0x3F8, 'c');
  PortOut(0x3F8, 'd');
  int reads = 0;
  while (!(PortIn(0x3FD) & 0x40)) reads++;
  EXPECT_LE(reads, 4);
}

TEST(UartDriver, Irq4IsTakenOverGivenBackAndTakenAgain) {
  ResetTestPc();
  FarPtr before = GetIntVec(0x0C);
  PortOut(0x21, 0xFF);
  for (int round = 1; round <= 2; round++) {
    ASSERT_TRUE(UartOpen(1, 2048, 2048));
    EXPECT_FALSE(UartOpen(1, 2048, 2048));  // already open
    EXPECT_EQ(HandlerAt(GetIntVec(0x0C)), UartInterruptHandler);
    EXPECT_EQ(SavedIrqVector[4], before);
    EXPECT_EQ(MasterMask(), 0xEF);
    TestLine->Send("hi");
    TakeIn(*TestLine);
    EXPECT_EQ(ReadRing(1), "hi");
    UartWriteChar(1, 'x');
    UartWaitSent(1);
    EXPECT_EQ(TestLine->out, std::string(round, 'x'));
    EXPECT_EQ(InService(0x20), 0);  // every interrupt was ended
    UartClose(1);
    EXPECT_EQ(GetIntVec(0x0C), before);
    EXPECT_EQ(MasterMask(), 0xFF);
    EXPECT_EQ(PortIn(0x3FC), 0x0B);  // DTR stays up: the modem keeps the call
    EXPECT_TRUE(TestLine->opened);
  }
}

TEST(UartDriver, ASlaveIrqGoesThroughTheCascade) {
  ResetTestPc();
  SetIrq(1, 10);
  PortOut(0x21, 0xFF);
  PortOut(0xA1, 0xFF);
  ASSERT_TRUE(UartOpen(1, 64, 64));
  EXPECT_TRUE(SlaveIrq);
  EXPECT_EQ(HandlerAt(GetIntVec(0x72)), UartInterruptHandler);
  EXPECT_EQ(MasterMask(), 0xFB);
  EXPECT_EQ(SlaveMask(), 0xFB);
  // A byte's interrupt not ended on both controllers would hold back the next.
  TestLine->Send("abc");
  TakeIn(*TestLine);
  EXPECT_EQ(ReadRing(1), "abc");
  EXPECT_EQ(InService(0x20), 0);
  EXPECT_EQ(InService(0xA0), 0);
  UartClose(1);
  EXPECT_EQ(SlaveMask(), 0xFF);
  EXPECT_EQ(MasterMask(), 0xFB);  // the master's mask is left alone
  EXPECT_EQ(GetIntVec(0x72), SavedIrqVector[10]);
  EXPECT_NE(HandlerAt(GetIntVec(0x72)), UartInterruptHandler);
}

// A card on IRQ 2 raises the slave's IRQ 9, as an AT wires it; the BIOS
// hands IRQ 9 on to the vector of IRQ 2, which the driver took.
TEST(UartDriver, AnIrq2CardIsServedThroughIrq9) {
  ResetTestPc();
  SetIrq(1, 2);
  ASSERT_TRUE(UartOpen(1, 64, 64));
  EXPECT_FALSE(SlaveIrq);
  EXPECT_EQ(HandlerAt(GetIntVec(0x0A)), UartInterruptHandler);
  UartSetParams(1, 38400, 8, 'N', 1);
  TestLine->Send("abc");
  TakeIn(*TestLine);
  EXPECT_EQ(ReadRing(1), "abc");
  UartWriteChar(1, 'x');
  UartWaitSent(1);
  EXPECT_EQ(TestLine->out, "x");
  EXPECT_EQ(InService(0x20), 0);
  EXPECT_EQ(InService(0xA0), 0);
}

TEST(UartDriver, TwoPortsOnIrq4ShareTheVectorUntilTheLastCloses) {
  ResetTestPc();
  static MemoryLine lines[5];
  for (auto& l : lines) l = MemoryLine();
  HostLineFactory = [](int p) -> HostLine* { return &lines[p]; };
  FarPtr before = GetIntVec(0x0C);
  PortOut(0x21, 0xFF);
  ASSERT_TRUE(UartOpen(1, 64, 64));
  ASSERT_TRUE(UartOpen(3, 64, 64));
  lines[1].Send("one");
  lines[3].Send("three");
  TakeIn(lines[1]);
  TakeIn(lines[3]);
  EXPECT_EQ(ReadRing(1), "one");
  EXPECT_EQ(ReadRing(3), "three");
  UartWriteChar(3, 'z');
  UartWaitSent(3);
  EXPECT_EQ(lines[3].out, "z");
  EXPECT_EQ(lines[1].out, "");
  UartClose(1);
  EXPECT_EQ(HandlerAt(GetIntVec(0x0C)), UartInterruptHandler);
  EXPECT_EQ(MasterMask(), 0xEF);
  lines[3].Send("on");
  TakeIn(lines[3]);
  EXPECT_EQ(ReadRing(3), "on");
  UartClose(3);
  EXPECT_EQ(GetIntVec(0x0C), before);
  EXPECT_EQ(MasterMask(), 0xFF);
}

TEST(UartDriver, AFullReceiveRingDropsTheNextByteAndSaysSo) {
  ResetTestPc();
  ASSERT_TRUE(UartOpen(1, 2048, 2048));
  EXPECT_EQ(UartReadChar(1), 0);  // empty: nothing moves
  EXPECT_EQ(UartPorts[1].In.ReadIndex, 0);
  EXPECT_EQ(UartPorts[1].In.WriteIndex, 0);
  std::string sent;
  for (int i = 0; i < 2049; i++) sent += static_cast<char>('A' + i % 26);
  TestLine->Send(sent);
  TakeIn(*TestLine);
  EXPECT_EQ(UartInFree(1), 0);
  EXPECT_TRUE(UartPorts[1].PortFlags & RxLost);
  EXPECT_TRUE(SerialCharReady());  // a full ring holds bytes too
  EXPECT_EQ(UartReadChar(1), 'A');
  EXPECT_FALSE(UartPorts[1].PortFlags & RxLost);
  EXPECT_EQ(ReadRing(1), sent.substr(1, 2047));
}

TEST(UartDriver, ARingIsOneHeapBlock) {
  // The largest block carries bytes all the way round its end.
  ResetTestPc();
  ASSERT_TRUE(UartOpen(1, 65521, 16));
  std::string sent;
  for (int i = 0; i < 65521; i++) sent += static_cast<char>('A' + i % 26);
  TestLine->Send(sent);
  while (!TestLine->in.empty()) TakeIn(*TestLine);
  EXPECT_EQ(UartInFree(1), 0);
  EXPECT_EQ(ReadRing(1), sent);
  TestLine->Send("round");
  TakeIn(*TestLine);
  EXPECT_EQ(ReadRing(1), "round");
  // One byte more is no heap block: the heap's own failure ends the program.
  EXPECT_EXIT(
      {
        ResetTestPc();
        UartOpen(1, 65522, 16);
      },
      ::testing::ExitedWithCode(203), "");
}

TEST(UartDriver, SpeedsBecomeDivisorsAndFramingBecomesLcr) {
  struct Case {
    int32_t speed;
    uint8_t dataBits;
    char parity;
    uint8_t stopBits;
    uint16_t divisor;
    uint8_t lcr;
  } cases[] = {
      {2400, 8, 'N', 1, 0x30, 0x03}, {150, 8, 'N', 1, 0x180, 0x03}, {76800, 8, 'N', 1, 2, 0x03},
      {16800, 8, 'N', 1, 7, 0x03},   {300000, 8, 'N', 1, 1, 0x03},  {9600, 7, 'e', 2, 12, 0x1E},
      {9600, 5, 'S', 1, 12, 0x38},   {9600, 9, 'x', 3, 12, 0x03},
  };
  for (const Case& c : cases) {
    ResetTestPc();
    ASSERT_TRUE(UartOpen(1, 64, 64));
    UartSetParams(1, c.speed, c.dataBits, c.parity, c.stopBits);
    uint8_t lcr = PortIn(0x3FB);
    EXPECT_EQ(lcr, c.lcr) << c.speed;
    PortOut(0x3FB, static_cast<uint8_t>(lcr | 0x80));
    uint16_t divisor = static_cast<uint16_t>(PortIn(0x3F8) | (PortIn(0x3F9) << 8));
    PortOut(0x3FB, lcr);
    EXPECT_EQ(divisor, c.divisor) << c.speed;
    EXPECT_EQ(TestLine->speed, 115200 / c.divisor) << c.speed;
    EXPECT_EQ(PortIn(0x3FC), 0x0B);
  }
}

namespace {
// Holds CTS low until a moment of the PC's clock; loses its carrier at another.
struct SlowLine : MemoryLine {
  uint64_t ctsAt = 0, dropAt = UINT64_MAX;
  bool ClearToSend() override { return TheClock->Millis() >= ctsAt; }
  bool Carrier() override { return TheClock->Millis() < dropAt; }
};
SlowLine slowLine;
}  // namespace

TEST(SerialLayer, SendingWaitsForClearToSendAndEndsWhenTheCarrierGoes) {
  ResetTestPc();
  slowLine = SlowLine();
  slowLine.ctsAt = 500;
  HostLineFactory = [](int) -> HostLine* { return &slowLine; };
  SerialOpen(1);
  ASSERT_TRUE(SerialOpenOk);
  SerialSend('a');
  EXPECT_GE(TestClock->ms, 500u);
  EXPECT_EQ(slowLine.out, "a");

  // Carrier lost during the wait: the session ends as for any carrier loss.
  std::string dir = MakeTempDir();
  WriteFile(dir + "/INUSE.FLG", "");
  ChildRun run = RunChild([&] {
    if (chdir(dir.c_str()) != 0) return;
    slowLine.ctsAt = UINT64_MAX;
    slowLine.dropAt = TestClock->ms + 300;
    Delay(1);  // the UART sees CTS low
    ExitProc = [] { Report(TestConsole->text); };
    SerialSend('b');
    Report("sent");
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.report.find("Carrier Dropped, returning to BBS."), std::string::npos) << run.report;
  EXPECT_EQ(run.report.find("sent"), std::string::npos);
  EXPECT_NE(access((dir + "/INUSE.FLG").c_str(), F_OK), 0);
  rmdir(dir.c_str());
}

TEST(SerialLayer, APortTheDriverCannotOpenLooksLikeADroppedLine) {
  ResetTestPc();
  ASSERT_TRUE(UartOpen(3, 64, 64));
  SerialOpen(5);
  EXPECT_FALSE(SerialOpenOk);
  EXPECT_FALSE(UartPorts[3].Open);  // opening closes every port first
  EXPECT_FALSE(SerialCarrier());
  EXPECT_FALSE(SerialCharReady());
  SerialSend('x');
  char ch = '?';
  SerialReceive(ch);
  EXPECT_EQ(ch, 0);
  SerialDrain();
  EXPECT_EQ(TestLine->out, "");
}

TEST(SerialLayer, BothDriversSurviveACloseAndReopenWithTheCallerOnTheLine) {
  for (bool fossil : {false, true}) {
    ResetTestPc();
    DoorSession.ComPort = 1;
    DoorSession.BaudRate = 2400;
    DoorSession.UseFossil = fossil;
    if (fossil) SerialSelectFossil();
    DoorOpenPort();
    ASSERT_TRUE(SerialOpenOk);
    SendRemote("a");
    SerialCloseAll();
    EXPECT_NE(HandlerAt(GetIntVec(0x0C)), UartInterruptHandler);
    EXPECT_TRUE(TestLine->opened);
    TestLine->Send("k");
    SerialOpen(DoorSession.ComPort);
    ASSERT_TRUE(SerialOpenOk);
    SendRemote("b");
    Delay(1);
    char ch = 0;
    ASSERT_TRUE(SerialCharReady()) << fossil;
    SerialReceive(ch);
    EXPECT_EQ(ch, 'k');
    DoorClosePort();
    EXPECT_EQ(TestLine->out, "ab") << fossil;
  }
}

// ZIPGLASS_TRACE writes each event of the kinds it names with its emulated
// time; a feature the 8250 lacks is named once.
TEST(Trace, EventsOfTheNamedKindsWithTheirTime) {
  std::string file = MakeTempDir() + "/trace";
  setenv("ZIPGLASS_TRACE", "ports,line", 1);
  setenv("ZIPGLASS_TRACE_FILE", file.c_str(), 1);
  ResetTestPc();
  // The first access ends one bus cycle after the reset's own calls.
  PcTime first = ClockNow() + PortAccessNs;
  PortOut(0x3FC, 0x0B);
  PortOut(0x3F8, 'a');
  PortOut(0x3FA, 0x01);  // FIFOs asked for, twice
  PortOut(0x3FA, 0x01);
  PortOut(0x21, 0xFF);
  unsetenv("ZIPGLASS_TRACE");
  unsetenv("ZIPGLASS_TRACE_FILE");
  ResetTestPc();  // closes the trace
  PortOut(0x3F8, 'b');
  std::string trace = ReadFile(file);
  char line[64];
  std::snprintf(line, sizeof line, "%llu.%06llu ports out 03FC, 0B\n",
                static_cast<unsigned long long>(first / 1000000000),
                static_cast<unsigned long long>(first / 1000 % 1000000));
  EXPECT_NE(trace.find(line), std::string::npos) << trace;
  EXPECT_NE(trace.find(" line COM1 sends 61\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find(" ports out 0021, FF\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find(" irq "), std::string::npos) << trace;  // not named
  size_t notice = trace.find(" notice 8250: a program asked for FIFOs");
  EXPECT_NE(notice, std::string::npos) << trace;
  EXPECT_EQ(trace.find(" notice ", notice + 1), std::string::npos) << trace;
  EXPECT_EQ(trace.find("sends 62"), std::string::npos) << trace;
}

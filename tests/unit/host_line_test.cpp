// The caller's line on Linux: telnet, UTF-8, gathered output, carrier and
// clear-to-send, line options and descriptors handed over by a drop file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fakes.h"
#include "host/cp437.h"
#include "host/lines.h"
#include "host/telnet.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// What Debian's telnet client sends on loopback after the door's offer and
// a DO NAWS: DO ECHO, DO SGA, WILL NAWS, its window (100x30), "ab" Enter,
// the window after a resize (90x28), "c" Enter.
const std::string DebianClient =
    Bytes({0xff, 0xfd, 0x01, 0xff, 0xfd, 0x03, 0xff, 0xfb, 0x1f, 0xff, 0xfa, 0x1f,
           0x00, 0x64, 0x00, 0x1e, 0xff, 0xf0, 0x61, 0x62, 0x0d, 0x00, 0xff, 0xfa,
           0x1f, 0x00, 0x5a, 0x00, 0x1c, 0xff, 0xf0, 0x63, 0x0d, 0x00});

struct Decoded {
  std::string data, replies;
};

Decoded Feed(TelnetCodec& t, const std::string& in) {
  Decoded d;
  t.Feed(reinterpret_cast<const uint8_t*>(in.data()), in.size(), d.data, d.replies);
  return d;
}

TEST(Telnet, ClientBytesBecomeKeysAndAnswers) {
  struct Case {
    const char* what;
    std::string in, data, replies;
  } cases[] = {
      {"Debian telnet", DebianClient, "ab\rc\r", Bytes({0xff, 0xfd, 0x1f})},
      {"IAC IAC is one 0FFh", Bytes({'x', 0xff, 0xff, 'y'}), Bytes({'x', 0xff, 'y'}), ""},
      {"CR LF stays for the door", "a\r\nb", "a\r\nb", ""},
      {"lone CR", "\rx", "\rx", ""},
      {"CR NUL NUL: one NUL is data", Bytes({'\r', 0, 0}), Bytes({'\r', 0}), ""},
      {"commands vanish", Bytes({'a', 0xff, 0xf1, 0xff, 0xf6, 0xff, 0xf9, 'b'}), "ab", ""},
      {"subnegotiation with IAC IAC inside",
       Bytes({0xff, 0xfa, 0x18, 0x00, 'x', 0xff, 0xff, 'y', 0xff, 0xf0, 'z'}), "z", ""},
      {"unknown DO refused", Bytes({0xff, 0xfd, 0x18}), "", Bytes({0xff, 0xfc, 0x18})},
      {"unknown WILL refused", Bytes({0xff, 0xfb, 0x18}), "", Bytes({0xff, 0xfe, 0x18})},
      {"WILL LINEMODE refused", Bytes({0xff, 0xfb, 0x22}), "", Bytes({0xff, 0xfe, 0x22})},
      {"DO BINARY granted", Bytes({0xff, 0xfd, 0x00}), "", Bytes({0xff, 0xfb, 0x00})},
      {"DONT ECHO answered once, never again", Bytes({0xff, 0xfe, 0x01, 0xff, 0xfe, 0x01}), "",
       Bytes({0xff, 0xfc, 0x01})},
      {"WONT for what was never on: silence", Bytes({0xff, 0xfc, 0x22, 0xff, 0xfc, 0x1f}), "", ""},
      {"WILL NAWS then WONT NAWS", Bytes({0xff, 0xfb, 0x1f, 0xff, 0xfc, 0x1f}), "",
       Bytes({0xff, 0xfd, 0x1f, 0xff, 0xfe, 0x1f})},
  };
  for (auto& c : cases) {
    TelnetCodec whole;
    Decoded d = Feed(whole, c.in);
    EXPECT_EQ(d.data, c.data) << c.what;
    EXPECT_EQ(d.replies, c.replies) << c.what;
    // Byte by byte, as reads may cut it anywhere.
    TelnetCodec split;
    Decoded s;
    for (char ch : c.in) {
      Decoded one = Feed(split, std::string(1, ch));
      s.data += one.data;
      s.replies += one.replies;
    }
    EXPECT_EQ(s.data, c.data) << c.what << " (byte by byte)";
    EXPECT_EQ(s.replies, c.replies) << c.what << " (byte by byte)";
  }
}

TEST(Telnet, OfferAndEscape) {
  EXPECT_EQ(TelnetCodec::Offer(), Bytes({0xff, 0xfb, 0x01, 0xff, 0xfb, 0x03, 0xff, 0xfe, 0x22}));
  std::string out;
  for (int b : {0x61, 0xff, 0x00, 0xfe}) TelnetCodec::Escape(static_cast<uint8_t>(b), out);
  EXPECT_EQ(out, Bytes({'a', 0xff, 0xff, 0x00, 0xfe}));
}

TEST(Utf8Caller, BothWays) {
  std::string out;
  for (char c : std::string("\x1b[1;37m\xc9\xcd\xbb\xb3\x84\r\n\a\x7f\x01"))
    AppendCallerUtf8(static_cast<uint8_t>(c), out);
  EXPECT_EQ(out, "\x1b[1;37m╔═╗│ä\r\n\a\x7f\x01");  // controls and escapes as they were

  struct Case {
    std::string in, cp437;
  } cases[] = {
      {"plain ASCII\r", "plain ASCII\r"},
      {"é─░", "\x82\xc4\xb0"},
      {"€☺", "??"},  // no form in the code page; a glyph is not a control key
      {"\xc3"
       "A",
       "?A"},                // cut short
      {"\xff\x80x", "??x"},  // never UTF-8
      {"\xf0\x9f\x98\x80!", "?!"},
  };
  for (auto& c : cases) {
    Utf8ToCp437 d;
    std::string got;
    for (char ch : c.in) d.Feed(static_cast<uint8_t>(ch), got);
    EXPECT_EQ(got, c.cp437) << c.in;
  }
}

// ---------------------------------------------------------------------------

// One end of a socket pair is the caller.
class SocketLine : public testing::Test {
 protected:
  void SetUp() override {
    ResetTestPc();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    door = sv[0];
    caller = sv[1];
  }
  void TearDown() override {
    delete line;
    if (caller >= 0) close(caller);
    close(door);
  }
  void Make(LineOptions o = {}) {
    line = new FdLine(door, door, false, o);
    ASSERT_TRUE(line->Open());
  }
  // Everything the caller can read now.
  std::string Received() {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = recv(caller, buf, sizeof buf, MSG_DONTWAIT)) > 0)
      s.append(buf, static_cast<size_t>(n));
    return s;
  }
  void Send(const std::string& s) {
    ASSERT_EQ(send(caller, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  }
  bool Up() {
    line->Look();
    return line->Carrier();
  }
  bool Cts() {
    line->Look();
    return line->ClearToSend();
  }
  std::string ReadAll() {
    std::string s;
    for (int i = 0; i < 200 && s.empty(); i++) {
      usleep(1000);
      line->Look();
      while (line->Readable()) s += static_cast<char>(line->ReadByte());
    }
    return s;
  }
  void Write(const std::string& s) {
    for (char c : s) line->WriteByte(static_cast<uint8_t>(c));
  }
  void HangUp(bool full) {
    int small = 4096;
    setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    Make();
    for (size_t i = 0; full && Cts() && i < (8u << 20); i++) line->WriteByte('x');
    ASSERT_EQ(Cts(), !full);
    close(caller);
    caller = -1;
    // The far end's queue goes with it, so a look may find room before it
    // finds the hang-up; the look that finds the hang-up keeps CTS as it was.
    bool cts = !full;
    for (int i = 0; i < 100; i++, usleep(1000)) {
      cts = line->ClearToSend();
      if (!Up()) break;
    }
    EXPECT_FALSE(line->Carrier());
    EXPECT_EQ(line->ClearToSend(), cts);
    Write(std::string(3 * FdLine::GatherBytes, 'z'));  // no signal, no hang
    line->Flush();
    EXPECT_EQ(line->ReadByte(), -1);
    EXPECT_FALSE(line->Open());  // the caller does not come back
  }
  int door = -1, caller = -1;
  FdLine* line = nullptr;
};

TEST_F(SocketLine, OutputIsGatheredUntilTheDoorWaits) {
  Make();
  Write(std::string(FdLine::GatherBytes - 1, 'a'));
  EXPECT_EQ(Received(), "");
  line->WriteByte('b');  // a full gathering leaves at once
  EXPECT_EQ(Received().size(), FdLine::GatherBytes);

  Write("prompt? ");
  line->Look();  // a look between characters: still gathered
  EXPECT_FALSE(line->Readable());
  EXPECT_EQ(Received(), "");
  line->Push();  // the door waits
  EXPECT_EQ(Received(), "prompt? ");

  Write("late");
  usleep((FdLine::GatherMs + 2) * 1000);
  line->Look();  // a door busy elsewhere still sends within a few milliseconds
  EXPECT_EQ(Received(), "late");

  Write("end");
  line->Flush();
  EXPECT_EQ(Received(), "end");
}

TEST_F(SocketLine, FullSendBufferHoldsClearToSendLow) {
  int small = 4096;
  setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  Make();
  EXPECT_TRUE(Cts());
  size_t sent = 0;
  while (Cts() && sent < (8u << 20)) {
    line->WriteByte('x');
    sent++;
  }
  ASSERT_FALSE(Cts()) << "the caller reads nothing, yet CTS stayed high";
  EXPECT_TRUE(line->Carrier());
  // The caller catches up: room again, and nothing was lost.
  size_t got = 0;
  for (int i = 0; i < 2000 && !Cts(); i++) got += Received().size();
  EXPECT_TRUE(Cts());
  // The rest leaves as the caller reads: more than the small send buffer
  // holds may still be gathered.
  for (int i = 0; i < 2000 && got < sent; i++) {
    line->Push();
    got += Received().size();
  }
  EXPECT_EQ(got, sent);
}

// A hang-up drops carrier only: CTS stays as it was, bytes go nowhere.
TEST_F(SocketLine, HangUpWithRoomToSend) { HangUp(false); }
TEST_F(SocketLine, HangUpWithAFullSendBuffer) { HangUp(true); }

TEST_F(SocketLine, ClosingThePortLeavesTheCallerConnected) {
  Make();
  line->Close();
  Send("k");
  EXPECT_EQ(Received(), "");  // no end of file for the caller
  ASSERT_TRUE(line->Open());
  EXPECT_TRUE(line->Carrier());
  EXPECT_EQ(ReadAll(), "k");
}

TEST_F(SocketLine, TelnetIsBelowTheDoor) {
  LineOptions o;
  o.telnet = true;
  Make(o);
  EXPECT_EQ(Received(), TelnetCodec::Offer());
  Write("Hi");
  Send(DebianClient);
  EXPECT_EQ(ReadAll(), "ab\rc\r");
  // The answer leaves at once, after what the door wrote before it.
  EXPECT_EQ(Received(), "Hi" + Bytes({0xff, 0xfd, 0x1f}));
  Write(Bytes({'A', 0xff, 'B'}));
  line->Flush();
  EXPECT_EQ(Received(), Bytes({'A', 0xff, 0xff, 'B'}));
}

TEST_F(SocketLine, Utf8CallerOverTelnet) {
  LineOptions o;
  o.telnet = o.utf8 = true;
  Make(o);
  Received();
  Write("\x1b[0m\xc4\xc4\xb3\xff");  // 0FFh is a glyph for this caller, never IAC
  line->Flush();
  EXPECT_EQ(Received(), "\x1b[0m──│\u00a0");
  Send(Bytes({0xff, 0xff}) + "é\r");
  EXPECT_EQ(ReadAll(), "?\x82\r");
}

TEST_F(SocketLine, OptionsAfterTheLine) {
  struct Case {
    std::string options;
    std::string offer;
    std::string written;  // for 0C4h 0FFh
  } cases[] = {
      {"", "", "\xc4\xff"},
      {",raw", "", "\xc4\xff"},
      {",telnet", TelnetCodec::Offer(), "\xc4\xff\xff"},
      {",utf8", "", "─\u00a0"},
      {",utf8,telnet", TelnetCodec::Offer(), "─\u00a0"},
  };
  for (auto& c : cases) {
    std::string error;
    HostLine* l = MakeHostLineFrom("fd:" + std::to_string(door) + c.options, &error);
    ASSERT_TRUE(l) << c.options << ": " << error;
    ASSERT_TRUE(l->Open());
    EXPECT_EQ(Received(), c.offer) << c.options;
    l->WriteByte(0xC4);
    l->WriteByte(0xFF);
    l->Flush();
    EXPECT_EQ(Received(), c.written) << c.options;
    delete l;
  }
  // Refused at once, naming what is wrong.
  struct {
    const char* setting;
    const char* named;
  } bad[] = {{"fd:5,ansi", "\"ansi\""},
             {"fd:5,telnet,raw", "telnet or raw"},
             {"fd:x", "\"fd:x\""},
             {"telnet", "\"telnet\""}};
  for (auto& b : bad) {
    std::string error;
    EXPECT_EQ(MakeHostLineFrom(b.setting, &error), nullptr) << b.setting;
    EXPECT_NE(error.find(b.named), std::string::npos) << b.setting << ": " << error;
  }
}

TEST_F(SocketLine, DescriptorFromTheDropFile) {
  unsetenv("ZIPGLASS_COM3");
  ForgetLineHandles();
  EXPECT_FALSE(TakeLineHandle(3, 987, false));  // not open in the door
  ASSERT_TRUE(TakeLineHandle(3, door, true));
  EXPECT_FALSE(LineIsStdio(3));
  HostLine* l = MakeHostLine(3);
  ASSERT_TRUE(l);
  ASSERT_TRUE(l->Open());
  EXPECT_EQ(Received(), TelnetCodec::Offer());
  delete l;
  // A line the sysop configured wins.
  setenv("ZIPGLASS_COM3", "none", 1);
  EXPECT_FALSE(TakeLineHandle(3, door, false));
  unsetenv("ZIPGLASS_COM3");
  ForgetLineHandles();
  EXPECT_TRUE(LineIsStdio(3));
}

TEST(DeviceLineSpeed, DivisorSpeedsBecomeTerminalSpeeds) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  DeviceLine line(ttyname(slave), {});
  ASSERT_TRUE(line.Open());
  auto speed = [&] {
    termios t{};
    tcgetattr(slave, &t);
    return cfgetospeed(&t);
  };
  struct {
    long bps;
    speed_t code;
  } cases[] = {{38400, B38400}, {2400, B2400}, {115200, B115200}, {14400, B19200}, {28800, B38400}};
  for (auto& c : cases) {
    line.SetSpeed(c.bps);
    EXPECT_EQ(speed(), c.code) << c.bps;
  }
  line.Close();
  close(slave);
  close(master);
}

}  // namespace

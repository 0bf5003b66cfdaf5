// The usage log: its header and records, logs that cannot be written, and
// many nodes appending at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/usagelog.h"
#include "door/output.h"
#include "door/session.h"
#include "dos/shared.h"
#include "fakes.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace fs = std::filesystem;

namespace {

// The rule of 79 dashes stands before each record, so one call to WriteUsageLog adds two lines.
const std::string Minus = std::string(79, '-') + "\r\n";
// The name comes from ProgramName as SetUp sets it, and the date from the test clock. The tests
// expect this line once, at the top of a log the call had to create.
const std::string Header = std::string(16, ' ') + "ZIPGLASS 1.0 Log Created Sunday, 2/12/1995\r\n";

class UsageLog : public ::testing::Test {
 protected:
  std::string dir, startCwd, log;
  void SetUp() override {
    ResetTestPc();
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    // Saved before DosChDir moves into the temporary directory, so that TearDown can go back.
    startCwd = fs::current_path();
    ASSERT_EQ(DosChDir(PString(dir)), 0);
    log = dir + "/Zipglass.log";
    ProgramName = "ZIPGLASS 1.0";
    // A local session in the sysop's name.
    DoorSession.UserFirstName = "JOHN";
    DoorSession.UserLastName = "SYSOP";
    DoorSession.LocalMode = true;
    DoorSession.BaudRate = 0;
    DoorSession.GraphicsMode = 3;
    // Hour, minute, second and hundredths: the records show this as 14:05:09.33.
    TestClock->SetTime(14, 5, 9, 33);
  }
  void TearDown() override {
    // The process leaves the directory before it is removed.
    fs::current_path(startCwd);
    fs::remove_all(dir);
  }
};

TEST_F(UsageLog, LocalSessionHeaderAndRecords) {
  WriteUsageLog();
  EXPECT_EQ(
      ReadFile(log),
      Header + Minus + "USER:JOHN SYSOP Sunday, 2/12/1995 At 14:05:09.33 Baud:0, Video:Ansi\r\n");
  EXPECT_EQ(FileOpenMode, 0x42);

  // A caller in the morning, later in the week: a record, no new header.
  TestClock->start.day = 15;
  // The weekday is set by hand to match the day: with Sunday as 0, the 15th is a Wednesday, 3.
  TestClock->start.dayOfWeek = 3;
  // One-digit values in every place show the zero padding: 09:05:07.03.
  TestClock->SetTime(9, 5, 7, 3);
  DoorSession.UserFirstName = "ANN";
  DoorSession.UserLastName = "LEE";
  DoorSession.BaudRate = 2400;
  DoorSession.GraphicsMode = 2;
  WriteUsageLog();
  EXPECT_EQ(ReadFile(log),
            Header + Minus +
                "USER:JOHN SYSOP Sunday, 2/12/1995 At 14:05:09.33 Baud:0, Video:Ansi\r\n" + Minus +
                "USER:ANN LEE Wednesday, 2/15/1995 At 09:05:07.03 Baud:2400, Video:Ascii\r\n");
}

TEST_F(UsageLog, TerminalModesAndTwoDigits) {
  struct Case {
    uint8_t mode;
    // Modes 0 and 6 drop the whole field, its comma included.
    const char* video;
  } cases[] = {{0, ""},
               {1, ", Video:Ascii"},
               {2, ", Video:Ascii"},
               {3, ", Video:Ansi"},
               {4, ", Video:Ansi"},
               {5, ", Video:RIP"},
               {6, ""}};
  // The calls share one log, so the header is expected once and the records add up behind it.
  std::string expected = Header;
  for (const auto& c : cases) {
    DoorSession.GraphicsMode = c.mode;
    WriteUsageLog();
    expected +=
        Minus + "USER:JOHN SYSOP Sunday, 2/12/1995 At 14:05:09.33 Baud:0" + c.video + "\r\n";
  }
  EXPECT_EQ(ReadFile(log), expected);
  EXPECT_EQ(TwoDigits(0), "00");
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(59), "59");
}

TEST_F(UsageLog, AnOldLogEndingInCtrlZ) {
  // The append has to start over the Ctrl-Z, not after it. A log that already holds text gets no
  // header.
  WriteFile(log, "old record\r\n\x1A");
  WriteUsageLog();
  EXPECT_EQ(ReadFile(log),
            "old record\r\n" + Minus +
                "USER:JOHN SYSOP Sunday, 2/12/1995 At 14:05:09.33 Baud:0, Video:Ansi\r\n");
}

TEST_F(UsageLog, ALogThatCannotBeWrittenCostsOnlyTheRecord) {
  WriteFile(log, "kept\r\n");
  chmod(log.c_str(), 0444);
  WriteUsageLog();
  EXPECT_EQ(ReadFile(log), "kept\r\n");
  fs::remove(log);

  fs::create_directory(log);
  WriteUsageLog();
  EXPECT_TRUE(fs::is_directory(log));
  fs::remove(log);

  // A link in its place is never followed, and the append does not go round
  // and round trying to make the file.
  fs::create_symlink(dir + "/elsewhere.log", log);
  WriteUsageLog();
  EXPECT_FALSE(fs::exists(dir + "/elsewhere.log"));
}

// A full disk takes part of a record: the part is cut back off, the sysop is
// told, and the next record (the header too, for a log still empty) goes in
// whole once there is room.
TEST_F(UsageLog, ARecordIsWhollyThereOrNotAtAll) {
  const std::string record =
      Minus + "USER:JOHN SYSOP Sunday, 2/12/1995 At 14:05:09.33 Baud:0, Video:Ansi\r\n";
  for (const std::string& before : {std::string("old record\r\n"), std::string()}) {
    WriteFile(log, before);
    ChildRun full = RunChild([&] {
      // The disk has room for 30 more bytes.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {before.size() + 30, before.size() + 30};
      setrlimit(RLIMIT_FSIZE, &limit);
      WriteUsageLog();
      Report(TestConsole->text);
      _exit(0);
    });
    EXPECT_EQ(full.code, 0);
    EXPECT_EQ(ReadFile(log), before);
    EXPECT_NE(full.report.find("Zipglass.log: this use was not recorded: the disk is full"),
              std::string::npos)
        << full.report;
    WriteUsageLog();
    EXPECT_EQ(ReadFile(log), before + (before.empty() ? Header : "") + record);
  }
}

// A log another program holds past the append's wait is waited for while
// the session runs, and given up, with a word to the sysop, when its time
// is up.
TEST_F(UsageLog, ALogHeldElsewhereIsWaitedForWhileTheSessionAllows) {
  SharedHoldWaitMs = 50;
  WriteFile(log, "old record\r\n");
  // Another program holds the log for ms, from when this returns.
  auto holdFor = [&](int ms) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      SharedTextFile held;
      AssignShared(held, "Zipglass.log");
      FileOpenMode = 0x42;
      if (AppendText(held) != 0) _exit(1);
      ssize_t w = write(ready[1], "x", 1);
      (void)w;
      usleep(ms * 1000);
      _exit(0);
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);
    return pid;
  };
  DoorSession.TimeLimitOn = true;
  DoorSession.TimeLimitMinimum = 1;
  DoorSession.TimeLeft = 60;
  DoorSession.StartHour = 14;
  DoorSession.StartMinute = 5;
  pid_t holder = holdFor(400);
  WriteUsageLog();
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(ReadFile(log), "old record\r\n" + Minus +
                               "USER:JOHN SYSOP Sunday, 2/12/1995 At 14:05:09.33 Baud:0, "
                               "Video:Ansi\r\n");
  EXPECT_EQ(TestConsole->text.find("not recorded"), std::string::npos);

  // No time left: one wait, then the record is given up.
  std::string kept = ReadFile(log);
  DoorSession.TimeLeft = 0;
  holder = holdFor(1000);
  WriteUsageLog();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(ReadFile(log), kept);
  EXPECT_NE(TestConsole->text.find(
                "Zipglass.log: this use was not recorded: it is held by another program"),
            std::string::npos)
      << TestConsole->text;
}

TEST_F(UsageLog, ManyNodesAtOnceLoseNothing) {
  constexpr int Nodes = 20;
  for (int round = 0; round < 3; round++) {
    fs::remove(log);
    // Nothing is ever written to this pipe. The children block in read until the last write end
    // closes, and the end of file releases them together.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int n = 0; n < Nodes; n++) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // A child still holding its own copy of the write end would never see the end of file.
        close(gate[1]);
        char c;
        ssize_t ignored = read(gate[0], &c, 1);  // all start when the gate opens
        (void)ignored;
        // After the fork this changes only the child's copy of the session.
        DoorSession.UserFirstName = PString("NODE" + std::to_string(n));
        WriteUsageLog();
        // Leaves without running TearDown, which would delete the directory under the other nodes.
        _exit(0);
      }
      pids.push_back(pid);
    }
    close(gate[0]);
    // This opens the gate.
    close(gate[1]);
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(ReadFile(log));
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line + "\n");
    // One header and two lines a node: 41 for 20 nodes. A second header from a race to create the
    // log would raise the count.
    ASSERT_EQ(lines.size(), 1u + 2 * Nodes) << "round " << round;
    EXPECT_EQ(lines[0], Header);
    std::vector<int> seen(Nodes, 0);
    // Odd indexes hold the dashes, and the record follows each.
    for (size_t i = 1; i < lines.size(); i += 2) {
      EXPECT_EQ(lines[i], Minus) << "line " << i;
      const std::string& rec = lines[i + 1];
      ASSERT_EQ(rec.rfind("USER:NODE", 0), 0u) << rec;
      // Skips the nine characters of "USER:NODE"; stoi stops at the blank, so "17 SYSOP" gives 17.
      int n = std::stoi(rec.substr(9));
      ASSERT_TRUE(n >= 0 && n < Nodes);
      seen[n]++;
      EXPECT_EQ(rec, "USER:NODE" + std::to_string(n) +
                         " SYSOP Sunday, 2/12/1995 At 14:05:09.33 Baud:0, Video:Ansi\r\n");
    }
    // A lost record would show as 0 and a repeated one as 2.
    for (int n = 0; n < Nodes; n++) EXPECT_EQ(seen[n], 1) << "node " << n << " round " << round;
  }
}

}  // namespace

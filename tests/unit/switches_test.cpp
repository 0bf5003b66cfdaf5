// ZIPGLASS_* switches: any case counts, an unknown value is refused at the
// start with a line naming the variable and the values it takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "comm/fossil.h"
#include "door/localvideo.h"
#include "fakes.h"
#include "host/lines.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/trace.h"

namespace {

// Probes by opening the EMM device name, as a DOS program can, and closes the handle again so that
// repeated probes hold none.
bool EmsDeviceThere() {
  uint16_t handle;
  if (DosOpen("EMMXXXX0", 2, handle) != 0) return false;
  DosClose(handle);
  return true;
}

// holds is called after ResetTestPc has run with name set to value, so it looks at the machine as
// that setting left it.
struct Case {
  const char* name;
  const char* value;
  std::function<bool()> holds;
};

class Switches : public ::testing::Test {
 protected:
  void TearDown() override {
    // The variables go before the reset, which reads them; the other way round, a test's last
    // setting would carry over into the next.
    for (const char* v : {"ZIPGLASS_EMS", "ZIPGLASS_FOSSIL", "ZIPGLASS_ADAPTER", "ZIPGLASS_TRACE"})
      unsetenv(v);
    ResetTestPc();
  }
};

TEST_F(Switches, AnyCaseCounts) {
  // The adapter as the door's video detection finds it through the BIOS:
  // 0 MDA, 1 CGA, 2 EGA or VGA mono, 3 colour.
  auto adapter = [](uint8_t type) { return [type] { return AdapterType() == type; }; };
  // An empty ZIPGLASS_EMS counts as on, not as an unknown word. The trace row compares the whole
  // mask, so a kind that was not asked for fails it too.
  const Case cases[] = {
      {"ZIPGLASS_EMS", "Off", [] { return !EmsDeviceThere(); }},
      {"ZIPGLASS_EMS", "OFF", [] { return !EmsDeviceThere(); }},
      {"ZIPGLASS_EMS", "off", [] { return !EmsDeviceThere(); }},
      {"ZIPGLASS_EMS", "On", EmsDeviceThere},
      {"ZIPGLASS_EMS", "", EmsDeviceThere},
      {"ZIPGLASS_FOSSIL", "oFF", [] { return !FossilInit(); }},
      {"ZIPGLASS_FOSSIL", "ON", FossilInit},
      {"ZIPGLASS_ADAPTER", "MDA", adapter(0)},
      {"ZIPGLASS_ADAPTER", "Cga", adapter(1)},
      {"ZIPGLASS_ADAPTER", "VgaMono", adapter(2)},
      {"ZIPGLASS_ADAPTER", "EGAMONO", adapter(2)},
      {"ZIPGLASS_ADAPTER", "Vga", adapter(3)},
      {"ZIPGLASS_TRACE", "Ports,IRQ", [] { return TraceKinds == (TracePorts | TraceIrq); }},
  };
  for (const auto& c : cases) {
    setenv(c.name, c.value, 1);
    ResetTestPc();
    EXPECT_TRUE(c.holds()) << c.name << "=" << c.value;
    unsetenv(c.name);
  }

  // The caller's line takes its words in any case too.
  std::string error;
  // A null line is a valid result for "None"; only the error text, still empty here, tells it from
  // a refusal.
  EXPECT_EQ(MakeHostLineFrom("None", &error), nullptr);
  EXPECT_EQ(error, "");
  HostLine* line = MakeHostLineFrom("STDIO,Raw", &error);
  EXPECT_NE(line, nullptr) << error;
  delete line;
}

// What the program writes on standard error and its exit code when it
// starts with name=value.
ChildRun StartWith(const char* name, const char* value, std::string& err) {
  std::string file = MakeTempDir() + "/stderr";
  ChildRun run = RunChild([&] {
    // Standard error is redirected before the reset because the refusal is written during it.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    setenv(name, value, 1);
    ResetTestPc();
    // Reached only when the reset accepts the value, so exit code 0 means accepted and 1 means
    // refused.
    _exit(0);
  });
  err = ReadFile(file);
  return run;
}

// For a list, the message quotes just the word that failed: "line,lines" passes "line" and names
// "lines".
TEST_F(Switches, AnUnknownValueIsRefusedByName) {
  const struct {
    const char* name;
    const char* value;
    const char* message;
  } cases[] = {
      {"ZIPGLASS_EMS", "maybe", "ZIPGLASS_EMS: unknown value \"maybe\" (on, off)\n"},
      {"ZIPGLASS_EMS", "0", "ZIPGLASS_EMS: unknown value \"0\" (on, off)\n"},
      {"ZIPGLASS_FOSSIL", "no", "ZIPGLASS_FOSSIL: unknown value \"no\" (on, off)\n"},
      {"ZIPGLASS_ADAPTER", "hercules",
       "ZIPGLASS_ADAPTER: unknown value \"hercules\" (vga, ega, mda, cga, vgamono, egamono)\n"},
      {"ZIPGLASS_TRACE", "line,lines",
       "ZIPGLASS_TRACE: unknown value \"lines\" (ports, irq, line, clock, all)\n"},
  };
  for (const auto& c : cases) {
    std::string err;
    ChildRun run = StartWith(c.name, c.value, err);
    EXPECT_EQ(run.code, 1) << c.name << "=" << c.value;
    EXPECT_EQ(err, c.message);
  }
}

// The door itself says so before anything else, and ends: a switch's
// unknown word, or a sysop's screen that is no terminal.
TEST_F(Switches, TheDoorRefusesABadSettingAtOnce) {
  // An ordinary empty file can be opened, so this case gets past the open error and reaches the
  // terminal check.
  std::string notATerminal = MakeTempDir() + "/screen";
  WriteFile(notATerminal, "");
  const struct {
    const char* name;
    std::string value;
    std::string message;
  } cases[] = {
      {"ZIPGLASS_EMS", "Maybe", "ZIPGLASS_EMS: unknown value \"Maybe\" (on, off)\n"},
      {"ZIPGLASS_CONSOLE", "/nonexistent/tty9",
       "ZIPGLASS_CONSOLE: \"/nonexistent/tty9\" cannot be opened: No such file or directory\n"},
      {"ZIPGLASS_CONSOLE", notATerminal,
       "ZIPGLASS_CONSOLE: \"" + notATerminal + "\" is not a terminal\n"},
  };
  // Reads until end of file, which comes only once every write end of the pipe is closed.
  auto drain = [](int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
  };
  for (const auto& c : cases) {
    int out[2], errPipe[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(errPipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(errPipe[1], 2);
      close(out[0]);
      close(errPipe[0]);
      setenv(c.name, c.value.c_str(), 1);
      std::string door = std::string(ZG_BINARY_DIR) + "/zipglass";
      // The usage screen that /H asks for also ends with code 1, so the exit code alone does not
      // prove a refusal; the exact error text and a stdout without the title do.
      execl(door.c_str(), door.c_str(), "/H", static_cast<char*>(nullptr));
      // Reached only if execl fails; 121 differs from the expected 1, so a door that cannot be
      // started fails the test.
      _exit(121);
    }
    // The parent must drop its own write ends, or drain would wait forever.
    close(out[1]);
    close(errPipe[1]);
    // Both pipes are drained before waitpid, since a child blocked on a full pipe would never end.
    // Stdout is read to its end first, so the error text has to fit in its pipe meanwhile.
    std::string stdoutText = drain(out[0]), stderrText = drain(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << " " << status;
    EXPECT_EQ(stderrText, c.message);
    EXPECT_EQ(stdoutText.find("ZIPGLASS"), std::string::npos) << stdoutText;
  }
}

}  // namespace

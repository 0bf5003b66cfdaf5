// The real program at a terminal: a local session on a text file pages it
// 22 lines at a time, ends with 0 and leaves its record in the usage log.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "fakes.h"

namespace fs = std::filesystem;

namespace {

// A small terminal: the cursor moves, clears and text that the console
// paints, on an 80 x 25 screen. Glyphs beyond ASCII show as '#'.
struct Screen {
  std::string rows[25];
  int row = 0, col = 0;
  std::string pending;  // an unfinished sequence or character
  Screen() { Clear(); }
  void Clear() {
    for (auto& r : rows) r.assign(80, ' ');
  }
  // Cells outside the grid are dropped and nothing wraps or scrolls: at column 80 the cursor stays
  // put until a return or a cursor move.
  void Put(char c) {
    if (row >= 0 && row < 25 && col >= 0 && col < 80) rows[row][col] = c;
    if (col < 80) col++;
  }
  // One read can end in the middle of a sequence or character. The unfinished tail is kept in
  // pending and put before the next bytes, so it is parsed again from its first byte.
  void Feed(const std::string& bytes) {
    std::string b = pending + bytes;
    pending.clear();
    for (size_t i = 0; i < b.size(); i++) {
      unsigned char c = static_cast<unsigned char>(b[i]);
      if (c == 0x1b) {
        size_t j = i + 1;
        if (j >= b.size()) {
          pending = b.substr(i);
          return;
        }
        if (b[j] != '[') {
          i = j;
          continue;
        }
        // "[" itself lies in the range of final bytes, 0x40 to 0x7E, so the search must start
        // behind it.
        j++;
        while (j < b.size() && !(b[j] >= 0x40 && b[j] <= 0x7E)) j++;
        if (j >= b.size()) {
          pending = b.substr(i);
          return;
        }
        // For ESC[12;5H, i is at ESC and j at "H": the parameters are the j - i - 2 = 4 characters
        // "12;5".
        Csi(b.substr(i + 2, j - i - 2), b[j]);
        i = j;
      } else if (c == '\r') {
        col = 0;
      } else if (c == '\n') {
        row++;
      } else if (c >= 0x80) {
        // The lead byte gives the length of a UTF-8 character: 0xE2 starts three bytes, which
        // together fill one cell.
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + n > b.size()) {
          pending = b.substr(i);
          return;
        }
        Put('#');
        i += n - 1;
      } else if (c >= 0x20) {
        Put(static_cast<char>(c));
      }
    }
  }
  void Csi(const std::string& params, char final) {
    // Private modes, such as ?25l to hide the cursor, change no text, and their "?" would spoil
    // the digit sums below.
    if (!params.empty() && params[0] == '?') return;
    int a = 0, b = 0;
    bool second = false;
    for (char ch : params) {
      if (ch == ';')
        second = true;
      else if (second)
        b = b * 10 + (ch - '0');
      else
        a = a * 10 + (ch - '0');
    }
    switch (final) {
      case 'H':
        // Positions count from 1 on the wire and from 0 here; a missing or zero value means 1, so
        // a bare ESC[H goes to the top left.
        row = (a ? a : 1) - 1;
        col = (b ? b : 1) - 1;
        break;
      case 'C':
        col += a ? a : 1;
        break;
      case 'D':
        col -= a ? a : 1;
        break;
      case 'J':
        if (a == 2) Clear();
        break;
      default:
        break;
    }
  }
  std::string Row(int r) const {  // 1-based, without trailing blanks
    std::string t = rows[r - 1];
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  std::string Text() const {
    std::string t;
    // Each row ends in a newline, so a search can span rows and prove that one text stands
    // directly below another.
    for (int r = 1; r <= 25; r++) t += Row(r) + "\n";
    return t;
  }
};

struct Terminal {
  int fd = -1;
  pid_t pid = -1;
  Screen screen;
  // A program that did not end by itself is stopped with the test.
  ~Terminal() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (fd >= 0) close(fd);
  }
  // Reads until the screen shows what, or the guard time runs out.
  bool Await(const std::string& what) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (screen.Text().find(what) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p = {fd, POLLIN, 0};
      // A timeout or an interrupted wait goes round again, where the clock decides.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return screen.Text().find(what) != std::string::npos;
      screen.Feed(std::string(buf, static_cast<size_t>(n)));
    }
    return true;
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void Type(const std::string& keys) {
    ASSERT_EQ(write(fd, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // The exit status once the program has ended by itself (within a guard
  // time), else -1.
  int Ended() {
    // At most 200 rounds of about 50 ms, so some ten seconds; rounds with output pass faster.
    for (int i = 0; i < 200; i++) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // The process is reaped, and its number may be given to another, so the destructor must
        // not signal it.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Whatever it still paints is read, so that it never waits on a full
      // terminal.
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        // Once the terminal is closed, poll returns at once; without the sleep the rounds would be
        // used up before the program is gone.
        if (n > 0)
          screen.Feed(std::string(buf, static_cast<size_t>(n)));
        else
          usleep(50 * 1000);
      }
    }
    return -1;
  }
};

TEST(LocalRun, TextFileIsPagedAtTheTerminalAndLogged) {
  std::string program = std::string(ZG_BINARY_DIR) + "/zipglass";
  ASSERT_TRUE(fs::exists(program)) << program;
  std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  fs::create_directory(dir + "/unp");
  WriteFile(dir + "/zg.ctl", "BBSTYPE LOCAL\r\nSYSOPFIRST Jane\r\nSYSOPLAST Roe\r\n");
  std::string text;
  // Fifty lines make pages of 22, 22 and 6, so the prompt comes twice before the end.
  for (int i = 1; i <= 50; i++) text += "Line " + std::to_string(i) + " of the readme\r\n";
  WriteFile(dir + "/README.TXT", text);

  Terminal t;
  // The same 25 rows and 80 columns as Screen, or positions would not agree.
  winsize ws = {25, 80, 0, 0};
  t.pid = forkpty(&t.fd, nullptr, nullptr, &ws);
  ASSERT_GE(t.pid, 0);
  // The child leaves by _exit, so the test program's exit handlers do not run a second time in it.
  if (t.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv("TERM", "xterm", 1);
    std::string a1 = "/T" + dir + "/zg.ctl", a2 = "/F" + dir + "/README.TXT",
                a3 = "/D" + dir + "/unp";
    execl(program.c_str(), program.c_str(), a1.c_str(), a2.c_str(), a3.c_str(), "/L",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  ASSERT_TRUE(t.Await("leave blank for Jane Roe")) << t.screen.Text();
  t.Type("\r");
  ASSERT_TRUE(t.Await("Continue,Stop,Non-stop ?")) << t.screen.Text();
  // A page of 22 lines, the prompt below it.
  EXPECT_EQ(t.screen.Row(1), "Line 1 of the readme") << t.screen.Text();
  EXPECT_EQ(t.screen.Row(22), "Line 22 of the readme") << t.screen.Text();
  EXPECT_EQ(t.screen.Row(23), "Continue,Stop,Non-stop ?") << t.screen.Text();
  EXPECT_EQ(t.screen.Text().find("Line 23"), std::string::npos);
  t.Type(" ");
  ASSERT_TRUE(t.Await("Line 44 of the readme\nContinue,Stop,Non-stop ?")) << t.screen.Text();
  EXPECT_EQ(t.screen.Text().find("Line 45"), std::string::npos);
  // The last six lines must now come through to the end mark without another key.
  t.Type("n");
  ASSERT_TRUE(t.Await("Line 50 of the readme\n[End of File]")) << t.screen.Text();
  t.Type("x");
  EXPECT_EQ(t.Ended(), 0);

  const std::string day =
      "(Sunday|Monday|Tuesday|Wednesday|Thursday|Friday|Saturday), "
      "[1-9][0-9]?/[1-9][0-9]?/[0-9]{4}";
  // The whole file must match, so exactly one heading and one record are allowed. The blank name
  // typed above is logged as the configured Jane Roe, in capitals.
  std::regex log(std::string(16, ' ') + "ZIPGLASS 1\\.0 Log Created " + day + "\r\n" +
                 std::string(79, '-') + "\r\nUSER:JANE ROE " + day +
                 " At [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2} Baud:0, Video:Ansi\r\n");
  std::string written = ReadFile(dir + "/Zipglass.log");
  EXPECT_TRUE(std::regex_match(written, log)) << written;
  fs::remove_all(dir);
}

}  // namespace

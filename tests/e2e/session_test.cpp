// A whole local session of the real program in a pseudo-terminal, on
// archives made by zip, arj and arc: the listing with the FILE_ID.DIZ box,
// paging a file, two nested archives, leaving each level, and the unpack and
// work directories empty at the end.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fakes.h"

namespace {

// The shell's own lookup decides, so a tool counts as present when "command -v" exits with 0. The
// name goes into the command unquoted, so it must be a plain word.
bool OnPath(const std::string& tool) {
  std::string cmd = "command -v " + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// True when the command line exits with 0. The redirection is appended to the text, so in "cd x &&
// zip y" it silences zip, the last command, and not cd.
bool Shell(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The regular files a host directory holds, but for the lock by which a
// live node holds its work directory.
std::vector<std::string> RegularFilesIn(const std::string& dir) {
  // Names come back in readdir order, which is unsorted, so callers compare the count or a list of
  // one. A directory that cannot be opened gives an empty list, just as an empty one does.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      struct stat st;
      // lstat does not follow links, so a symbolic link is not counted as a regular file; "." and
      // ".." drop out as directories.
      if (std::string(e->d_name) != "ZIPGLASS.LOCK" &&
          lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        names.push_back(e->d_name);
    }
    closedir(d);
  }
  return names;
}

// A small VT screen: what the sysop's terminal shows, built from the bytes
// the program writes (cursor moves, erases, UTF-8 text; colours ignored).
struct Screen {
  static constexpr int Rows = 25, Cols = 80;
  // Row by row, one string per cell, because a UTF-8 glyph takes several bytes but one column.
  // Everything that edits the vector must keep its size at Rows * Cols.
  std::vector<std::string> cell = std::vector<std::string>(Rows * Cols, " ");
  int row = 0, col = 0;
  // Set once the last column has been written: the cursor stays there and the wrap waits for the
  // next glyph. A full row followed by CR LF therefore moves down one row, not two.
  bool pendingWrap = false;
  bool cursorShown = true;
  std::string pending;  // an unfinished escape sequence or UTF-8 character

  void Scroll() {
    // Dropping the first Cols cells moves each row up by one, and the blanks appended restore the
    // size. The cursor is left where it is.
    cell.erase(cell.begin(), cell.begin() + Cols);
    cell.insert(cell.end(), Cols, " ");
  }
  void LineFeed() {
    if (row == Rows - 1)
      Scroll();
    else
      row++;
  }
  void Put(const std::string& glyph) {
    // A wrap left over from the previous glyph is carried out first. With col at 0, the 80th glyph
    // lands in col 79 and sets the flag; the 81st goes to col 0 of the next row.
    if (pendingWrap) {
      col = 0;
      LineFeed();
      pendingWrap = false;
    }
    cell[row * Cols + col] = glyph;
    if (col == Cols - 1)
      pendingWrap = true;
    else
      col++;
  }
  void Erase(int from, int to) {  // cell indexes, to exclusive
    for (int i = from; i < to; i++) cell[i] = " ";
  }
  // Takes what follows ESC [, final byte included, and must not be empty. "2;1f" gives params
  // "2;1", p = {2, 1}, and so row 1, col 0 counted from zero.
  void Csi(const std::string& body) {
    char final = body.back();
    std::string params = body.substr(0, body.size() - 1);
    bool priv = !params.empty() && params[0] == '?';
    if (priv) params.erase(0, 1);
    std::vector<int> p;
    size_t start = 0;
    // The test is <= so that an empty field still counts: "" gives {0} and "5;" gives {5, 0}.
    while (start <= params.size()) {
      size_t semi = params.find(';', start);
      std::string one =
          params.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      p.push_back(one.empty() ? 0 : std::atoi(one.c_str()));
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    // A missing or zero parameter takes the default, so ESC [ H goes home and ESC [ A moves up one
    // row. The erase modes read p[0] directly, because there 0 is a mode of its own.
    auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
    pendingWrap = false;
    switch (final) {
      case 'H':
      case 'f':
        // Positions arrive counted from 1 and are stored from 0. Clamping to the last row and
        // column keeps the later cell indexes inside the vector.
        row = std::min(arg(0, 1), Rows) - 1;
        col = std::min(arg(1, 1), Cols) - 1;
        break;
      case 'A':
        row = std::max(0, row - arg(0, 1));
        break;
      case 'B':
        row = std::min(Rows - 1, row + arg(0, 1));
        break;
      case 'C':
        col = std::min(Cols - 1, col + arg(0, 1));
        break;
      case 'D':
        col = std::max(0, col - arg(0, 1));
        break;
      case 'G':
        col = std::min(arg(0, 1), Cols) - 1;
        break;
      case 'd':
        row = std::min(arg(0, 1), Rows) - 1;
        break;
      case 'J': {
        // Mode 0 erases from the cursor to the end, 1 from the start up to and including the
        // cursor (hence the + 1 on an exclusive end), and 2 or 3 the whole screen. The cursor does
        // not move.
        int mode = p.empty() ? 0 : p[0];
        if (mode == 2 || mode == 3)
          Erase(0, Rows * Cols);
        else if (mode == 1)
          Erase(0, row * Cols + col + 1);
        else
          Erase(row * Cols + col, Rows * Cols);
        break;
      }
      case 'K': {
        // The same modes as for J, confined to the cursor's row.
        int mode = p.empty() ? 0 : p[0];
        int base = row * Cols;
        if (mode == 2)
          Erase(base, base + Cols);
        else if (mode == 1)
          Erase(base, base + col + 1);
        else
          Erase(base + col, base + Cols);
        break;
      }
      case 'X':
        // Blanks cells from the cursor on without shifting the rest, and stops at the end of the
        // row however large the count is.
        Erase(row * Cols + col, row * Cols + std::min(Cols, col + arg(0, 1)));
        break;
      case 'h':
      case 'l':
        // Private mode 25 is cursor visibility: ESC [ ? 25 h shows it, ESC [ ? 25 l hides it.
        // AtPrompt depends on this flag.
        if (priv && !p.empty() && p[0] == 25) cursorShown = final == 'h';
        break;
      default:
        break;  // colours and modes do not change the text
    }
  }
  // Works byte by byte and keeps an incomplete sequence or character in pending between calls,
  // since one read from the terminal may end in the middle of either.
  void Feed(const std::string& bytes) {
    for (char ch : bytes) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (!pending.empty()) {
        pending += ch;
        if (pending[0] == '\x1b') {
          if (pending.size() == 2 && pending[1] != '[') {
            // ESC ( B and the like take one more character.
            if (pending[1] != '(' && pending[1] != ')') pending.clear();
          } else if (pending.size() == 3 && pending[1] != '[') {
            pending.clear();
          } else if (pending.size() > 2 && c >= 0x40 && c <= 0x7E) {
            // A byte from 0x40 to 0x7E ends the sequence. The size test above is needed because
            // '[' (0x5B) lies in that range itself: without it ESC [ would end at once and hand
            // Csi an empty body.
            Csi(pending.substr(2));
            pending.clear();
          }
        } else {
          unsigned char lead = static_cast<unsigned char>(pending[0]);
          // The lead byte tells the length of the character: 0xE2, which begins the rule
          // character, means three bytes, and the glyph is put into its cell when the third
          // arrives.
          size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
          if (pending.size() == need) {
            Put(pending);
            pending.clear();
          }
        }
        continue;
      }
      // ESC and UTF-8 lead bytes open a pending sequence. Bytes that match no branch here, such as
      // BEL or a stray continuation byte, are dropped without moving the cursor.
      if (c == 0x1b || c >= 0xC0) {
        pending = std::string(1, ch);
      } else if (c == '\r') {
        col = 0;
        pendingWrap = false;
      } else if (c == '\n') {
        // A line feed keeps the column; going back to column 0 takes a carriage return.
        LineFeed();
        pendingWrap = false;
      } else if (c == '\b') {
        if (col > 0) col--;
        pendingWrap = false;
      } else if (c >= 0x20 && c < 0x7F) {
        Put(std::string(1, ch));
      }
    }
  }
  // Row r (1-based) without its trailing blanks.
  std::string Row(int r) const {
    // The result is bytes, not columns: a row of 79 rule characters is 237 bytes long. Offsets
    // into it match columns only while the text before them is ASCII.
    std::string s;
    for (int c = 0; c < Cols; c++) s += cell[(r - 1) * Cols + c];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Row r from column c (1-based) on, columns counted as cells.
  std::string RowFrom(int r, int c) const {
    // Starts at a cell rather than cutting Row(r), where a multi-byte glyph further left would
    // shift the offset.
    std::string s;
    for (int x = c - 1; x < Cols; x++) s += cell[(r - 1) * Cols + x];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Returns the 1-based number of the first row in from..to, both inclusive, that begins with
  // text. 0 means none, so the result also serves as a condition.
  int RowStarting(const std::string& text, int from = 1, int to = Rows) const {
    for (int r = from; r <= to; r++)
      if (Row(r).rfind(text, 0) == 0) return r;
    return 0;
  }
  // Looks at one row at a time, so text that wraps onto the next row is not found.
  bool Shows(const std::string& text) const {
    for (int r = 1; r <= Rows; r++)
      if (Row(r).find(text) != std::string::npos) return true;
    return false;
  }
  std::string Text() const {
    std::string s;
    for (int r = 1; r <= Rows; r++) s += Row(r) + "\n";
    return s;
  }
};

// The program in a pseudo-terminal of 80 x 25.
struct Session {
  // -1 means there is no child left to reap, and likewise for master no terminal left to close.
  // The destructor relies on both.
  pid_t pid = -1;
  int master = -1;
  Screen screen;
  int exitStatus = -1;

  bool Start(const std::string& dir, const std::vector<std::string>& args,
             const std::vector<std::string>& env) {
    struct winsize ws = {};
    ws.ws_row = Screen::Rows;
    ws.ws_col = Screen::Cols;
    // The child gets the terminal as its standard input, output and error. The window size matches
    // Screen, so the program and the model agree on where rows end.
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
      // The child leaves through _exit, so it does not run the test process's exit handlers.
      // Status 120 means the directory could not be entered, 121 that the program could not be
      // executed; Finish returns either one to the test.
      if (chdir(dir.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm", 1);
      unsetenv("COMSPEC");
      // putenv keeps the pointer instead of copying the string. That holds here because env
      // outlives the execv below.
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    }
    return true;
  }
  // Reads what the program writes until the screen satisfies done, the
  // program ends, or the guard time runs out.
  bool WaitFor(const std::function<bool(const Screen&)>& done, int guardMs = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
    for (;;) {
      // The screen is tested before anything is read, so a condition that the old screen already
      // meets returns at once. After Type, callers must wait for something the previous screen did
      // not show.
      if (done(screen)) return true;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0 || master < 0) return false;
      struct pollfd p = {master, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the remaining time computed above
      // decides whether to stop.
      if (poll(&p, 1, left) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      // On Linux the read fails with EIO once the program's side of the terminal is closed, so an
      // error counts as the end, like 0 does. The condition gets one last look at the final
      // screen.
      if (n <= 0) {
        close(master);
        master = -1;
        return done(screen);
      }
      // The condition is checked between chunks of up to 4096 bytes, so a state drawn and
      // overwritten within one chunk goes unseen.
      screen.Feed(std::string(buf, static_cast<size_t>(n)));
    }
  }
  void Type(const std::string& keys) {
    // Bytes written to the master side reach the program as typed keys. Enter is sent as "\r".
    ssize_t n = write(master, keys.data(), keys.size());
    EXPECT_EQ(n, static_cast<ssize_t>(keys.size()));
  }
  // Drains the terminal to its end and collects the exit status.
  int Finish(int guardMs = 20000) {
    // A condition that is never met makes WaitFor read up to the program's end. Without this
    // draining the program could block on a full terminal buffer and not exit.
    WaitFor([](const Screen&) { return false; }, guardMs);
    int status = 0;
    // The end of output may come shortly before the exit, so the status is polled every 10 ms:
    // 2000 rounds, about 20 seconds, at the default guard.
    for (int i = 0; i < guardMs / 10; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // Forgetting the pid keeps the destructor from signalling a process already reaped, whose
        // number may be in use again.
        pid = -1;
        // Death by a signal is reported as a shell does it: SIGKILL (9) gives 137, which cannot
        // pass for exit code 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    // Still running after the guard time; the pid is kept, so the destructor kills it.
    return -1;
  }
  ~Session() {
    if (pid > 0) {
      // Reached when a failed ASSERT leaves the test early or the program did not end in time. The
      // kill comes first, or waitpid could block for good.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
};

// Expects bare "\n" line ends; text that already has "\r\n" would come out as "\r\r\n".
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::string HLine = "\xE2\x94\x80";  // the rule character as UTF-8
// n counts cells; the string is 3 * n bytes long.
std::string Rule(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += HLine;
  return s;
}

// The prompt of either level is up and waits for the caller: the cursor
// sits in the input field.
bool AtPrompt(const Screen& s, const std::string& promptText, const std::string& footerName) {
  // Row() counts from 1 but s.row and s.col from 0, so the cursor is expected at row 20, column
  // 19. Prompt, footer and cursor must all match, which keeps a half-drawn screen from passing;
  // the footer's name tells which archive is open.
  return s.Row(20).rfind(promptText, 0) == 0 &&
         s.Row(22).rfind("Total Size (" + footerName + ") = ", 0) == 0 && s.row == 19 &&
         s.col == 18 && s.cursorShown;
}
}  // namespace

TEST(Session, ListPageNestTwiceAndLeave) {
  for (const char* tool : {"zip", "arj", "arc", "unzip", "nomarch"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string bin = ZG_BINARY_DIR;
  // Checked up front, so that a missing binary fails here and not as a wait that runs out.
  ASSERT_EQ(access((bin + "/zipglass").c_str(), X_OK), 0);
  ASSERT_EQ(access((bin + "/archivers/Pkunzip.exe").c_str(), X_OK), 0);

  // The archives: DEMO.ZIP holds FILE_ID.DIZ, README.TXT, INNER.ARJ and
  // OLDIES.ARC.
  std::string t = MakeTempDir();
  // mkdir makes one level at a time, so /MAKE has to come before its subdirectories.
  for (const char* d : {"/MAKE", "/MAKE/ARJ", "/MAKE/ARC", "/FILES", "/NODE1", "/WORK"})
    ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  std::string readme;
  for (int i = 1; i <= 30; i++) readme += "Readme line " + std::to_string(i) + "\n";
  WriteFile(t + "/MAKE/README.TXT", Crlf(readme));
  WriteFile(t + "/MAKE/FILE_ID.DIZ", Crlf("Session test archive\nsecond DIZ line\n"));
  WriteFile(t + "/MAKE/ARJ/NOTES.TXT", Crlf("Notes from the ARJ archive\n"));
  WriteFile(t + "/MAKE/ARC/CLASSIC.TXT", Crlf("Classic from the ARC archive\n"));
  // The inner archives are written into /MAKE first because the zip command below packs them from
  // there. Changing directory first lets each archive be given bare file names.
  ASSERT_TRUE(Shell("cd '" + t + "/MAKE/ARJ' && arj a -y -e ../INNER.ARJ NOTES.TXT"));
  ASSERT_TRUE(Shell("cd '" + t + "/MAKE/ARC' && arc a ../OLDIES.ARC CLASSIC.TXT"));
  ASSERT_TRUE(
      Shell("cd '" + t +
            "/MAKE' && zip -q ../FILES/DEMO.ZIP FILE_ID.DIZ README.TXT INNER.ARJ OLDIES.ARC"));
  // Drive D: is the build directory with the archivers, E: the session's.
  WriteFile(t + "/ZG.CTL",
            "BBSTYPE LOCAL\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY E:\\WORK\r\n");
  // These map the DOS paths used in the configuration and arguments to host directories:
  // E:\FILES\DEMO.ZIP is FILES/DEMO.ZIP under t.
  std::string driveD = "ZIPGLASS_DRIVE_D=" + bin, driveE = "ZIPGLASS_DRIVE_E=" + t;

  Session s;
  ASSERT_TRUE(
      s.Start(t, {bin + "/zipglass", "/L", "/TE:\\ZG.CTL", "/FE:\\FILES\\DEMO.ZIP", "/DE:\\NODE1"},
              {driveD, driveE}));
  ASSERT_TRUE(s.WaitFor([](const Screen& x) { return x.Shows("Please enter your name below"); }))
      << s.screen.Text();
  s.Type("\r");

  // The listing with the FILE_ID.DIZ box.
  std::string zipSize = std::to_string(ReadFile(t + "/FILES/DEMO.ZIP").size());
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Filename to View?", "DEMO.ZIP");
  })) << s.screen.Text();
  // A reference, so each later check sees the screen as the latest WaitFor left it.
  const Screen& sc = s.screen;
  EXPECT_EQ(sc.Row(22), "Total Size (DEMO.ZIP) = " + zipSize + "bytes");
  EXPECT_EQ(sc.Row(1), Rule(22) + " Zipglass 1.0 by Keld Morvit " + Rule(20));
  for (const char* name : {"README.TXT", "FILE_ID.DIZ", "INNER.ARJ", "OLDIES.ARC"})
    EXPECT_NE(sc.RowStarting(name, 2, 18), 0) << name << "\n" << sc.Text();
  int readmeRow = sc.RowStarting("README.TXT", 2, 18);
  // The size starts after a 14-column name field. The text has 441 bytes and Crlf adds one for
  // each of its 30 lines, so the six characters compared are "  (471".
  EXPECT_EQ(sc.Row(readmeRow).substr(14, 3 + std::to_string(readme.size() + 30).size()),
            "  (" + std::to_string(readme.size() + 30));
  // The box fills columns 40 to 78: a rule in row 3, the two lines of FILE_ID.DIZ, and a rule in
  // row 6.
  EXPECT_EQ(sc.RowFrom(3, 40), Rule(39));
  EXPECT_EQ(sc.RowFrom(4, 40), "Session test archive");
  EXPECT_EQ(sc.RowFrom(5, 40), "second DIZ line");
  EXPECT_EQ(sc.RowFrom(6, 40), Rule(39));
  // The four members of DEMO.ZIP, with the nested archives still packed.
  EXPECT_EQ(RegularFilesIn(t + "/NODE1").size(), 4u);

  // A name pages the file: the first page, the page prompt, then the rest.
  s.Type("readme.txt\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) { return x.Shows("Continue,Stop,Non-stop ?"); }))
      << s.screen.Text();
  EXPECT_TRUE(sc.Shows("Readme line 22"));
  EXPECT_FALSE(sc.Shows("Readme line 23"));
  s.Type("c");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) { return x.Shows("[End of File]"); }))
      << s.screen.Text();
  EXPECT_TRUE(sc.Shows("Readme line 30"));
  s.Type("\r");
  // The prompt alone is not enough: the end-of-file line must be gone and the listing back before
  // the next name is typed.
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Filename to View?", "DEMO.ZIP") && !x.Shows("[End of File]") &&
           x.RowStarting("INNER.ARJ", 2, 18);
  })) << s.screen.Text();

  // The ARJ archive inside, one level deeper; Q comes back and empties it.
  s.Type("inner.arj\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Enter a Filename", "INNER.ARJ") && x.RowStarting("NOTES.TXT", 2, 18);
  })) << s.screen.Text();
  // Opening the nested archive unpacks it into the work directory, apart from the outer files in
  // NODE1.
  EXPECT_EQ(RegularFilesIn(t + "/WORK"), std::vector<std::string>{"NOTES.TXT"});
  s.Type("notes.txt\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) { return x.Shows("[End of File]"); }))
      << s.screen.Text();
  EXPECT_TRUE(sc.Shows("Notes from the ARJ archive"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Enter a Filename", "INNER.ARJ") && !x.Shows("[End of File]");
  })) << s.screen.Text();
  s.Type("q\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Filename to View?", "DEMO.ZIP") && x.RowStarting("INNER.ARJ", 2, 18);
  })) << s.screen.Text();
  EXPECT_TRUE(RegularFilesIn(t + "/WORK").empty());

  // The ARC archive the same way.
  s.Type("OLDIES.ARC\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Enter a Filename", "OLDIES.ARC") && x.RowStarting("CLASSIC.TXT", 2, 18);
  })) << s.screen.Text();
  EXPECT_EQ(RegularFilesIn(t + "/WORK").size(), 1u);
  // This time x leaves the nested level, where the ARJ archive was left with q.
  s.Type("x\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Filename to View?", "DEMO.ZIP") && x.RowStarting("OLDIES.ARC", 2, 18);
  })) << s.screen.Text();
  EXPECT_TRUE(RegularFilesIn(t + "/WORK").empty());

  // Q leaves the top level: everything unpacked is gone, exit code 0.
  s.Type("Q\r");
  // Finish has to come before the directory checks, since the program may still be deleting files
  // until it exits.
  EXPECT_EQ(s.Finish(), 0) << s.screen.Text();
  EXPECT_TRUE(RegularFilesIn(t + "/NODE1").empty());
  EXPECT_TRUE(RegularFilesIn(t + "/WORK").empty());
  // A failed ASSERT returns before this point, so the session's directory then stays behind;
  // failed EXPECTs still reach it.
  std::string cmd = "rm -rf '" + t + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// Names as Linux keeps them, in a zip made by zip: each is listed under a
// DOS name that fits its column and opens what it lists.
TEST(Session, HostNamesFromAnArchiveListAndPageAsDosNames) {
  for (const char* tool : {"zip", "unzip"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string bin = ZG_BINARY_DIR;
  std::string t = MakeTempDir();
  for (const char* d : {"/MAKE", "/MAKE/sub", "/FILES", "/NODE1", "/WORK"})
    ASSERT_EQ(mkdir((t + d).c_str(), 0755), 0);
  // Expected as AVERYLON.TXT: blanks removed, upper case, and the base name cut to eight
  // characters.
  const std::string longName = "A very long descriptive file name.txt";
  WriteFile(t + "/MAKE/" + longName, Crlf("Text behind the long name\n"));
  // At 90 characters this name is wider than the whole screen, so listing it unshortened would
  // break the layout checked below.
  WriteFile(t + "/MAKE/" + std::string(86, 'x') + ".txt", "wide\r\n");
  // This and the next two files all come to REPORT.TXT in DOS form, one of them from a
  // subdirectory. The listing must keep them apart as REPORT.TXT, REPORT~1.TXT and REPORT~2.TXT.
  WriteFile(t + "/MAKE/Report.txt", "mixed\r\n");
  WriteFile(t + "/MAKE/REPORT.TXT", "upper\r\n");
  WriteFile(t + "/MAKE/sub/report.txt", "deeper\r\n");
  // CON and AUX are DOS device names, with or without an extension, so they are expected with a
  // leading underscore.
  WriteFile(t + "/MAKE/CON.TXT", "console\r\n");
  WriteFile(t + "/MAKE/AUX", "aux\r\n");
  ASSERT_TRUE(Shell("cd '" + t + "/MAKE' && zip -q -r ../FILES/NAMES.ZIP ."));
  WriteFile(t + "/ZG.CTL",
            "BBSTYPE LOCAL\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY E:\\WORK\r\n");
  std::string driveD = "ZIPGLASS_DRIVE_D=" + bin, driveE = "ZIPGLASS_DRIVE_E=" + t;

  Session s;
  ASSERT_TRUE(
      s.Start(t, {bin + "/zipglass", "/L", "/TE:\\ZG.CTL", "/FE:\\FILES\\NAMES.ZIP", "/DE:\\NODE1"},
              {driveD, driveE}));
  ASSERT_TRUE(s.WaitFor([](const Screen& x) { return x.Shows("Please enter your name below"); }))
      << s.screen.Text();
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Filename to View?", "NAMES.ZIP");
  })) << s.screen.Text();
  const Screen& sc = s.screen;
  const char* listed[] = {"AVERYLON.TXT", "XXXXXXXX.TXT", "REPORT.TXT", "REPORT~1.TXT",
                          "REPORT~2.TXT", "_CON.TXT",     "_AUX"};
  for (const char* name : listed) {
    // The blank added to the name makes it match whole, so a longer name with the same beginning
    // does not count.
    int row = sc.RowStarting(std::string(name) + " ", 2, 18);
    // Fatal on purpose: Row(0) in the next check would index before the first cell.
    ASSERT_NE(row, 0) << name << "\n" << sc.Text();
    EXPECT_EQ(sc.Row(row).substr(14, 3), "  (") << name << ": the size column moved";
  }
  // The rules above and below the prompt must be intact, which shows that no listed name wrapped
  // or pushed the screen down.
  EXPECT_EQ(sc.Row(19), Rule(79)) << sc.Text();
  EXPECT_EQ(sc.Row(21), Rule(79)) << sc.Text();

  s.Type("averylon.txt\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) { return x.Shows("[End of File]"); }))
      << s.screen.Text();
  EXPECT_TRUE(sc.Shows("Text behind the long name"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Filename to View?", "NAMES.ZIP") && !x.Shows("[End of File]");
  })) << s.screen.Text();
  s.Type("_con.txt\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) { return x.Shows("[End of File]"); }))
      << s.screen.Text();
  // The text comes from the file packed as CON.TXT, so the changed name still leads to the right
  // contents.
  EXPECT_TRUE(sc.Shows("console"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor([](const Screen& x) {
    return AtPrompt(x, "Filename to View?", "NAMES.ZIP") && !x.Shows("[End of File]");
  })) << s.screen.Text();
  s.Type("q\r");
  EXPECT_EQ(s.Finish(), 0) << s.screen.Text();
  EXPECT_TRUE(RegularFilesIn(t + "/NODE1").empty());
  std::string cmd = "rm -rf '" + t + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

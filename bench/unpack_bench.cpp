// Time from start to the first listing page of a local session on a small
// ZIP, next to the time bare unzip takes to extract the same archive.
//
// The session runs build/zipglass in a pseudo-terminal; the wait at the
// local logon's name prompt (a person typing) is left out: the figure is
// start to name prompt plus Enter to the first page.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakes.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The terminal's text without escape sequences, so a phrase can be found
// however the screen painter split it.
struct Plain {
  // Nothing is cut from this text, so its size at one moment can serve later as the starting
  // offset for WaitFor.
  std::string text;
  // Kept between calls to Feed, because one read can end in the middle of an escape sequence.
  bool inEscape = false;
  void Feed(const char* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      char c = p[i];
      if (inEscape) {
        // Digits and separators keep the sequence open; the first other character ends it and is
        // dropped with it, so ESC[31;1mHi leaves Hi.
        if (c != '[' && c != '?' && c != ';' && !(c >= '0' && c <= '9')) inEscape = false;
        continue;
      }
      if (c == '\x1b')
        inEscape = true;
      else
        text += c;
    }
  }
};

// One session under a pseudo-terminal. End comes last, because it closes master and reaps the
// child.
struct Door {
  pid_t pid = -1;
  int master = -1;
  Plain out;

  // Reads until phrase has appeared; false on the guard time or the end.
  bool WaitFor(const std::string& phrase, size_t from = 0) {
    auto until = Clock::now() + std::chrono::seconds(20);
    // The search runs before the clock and the read, so a phrase already received succeeds at
    // once, and one split over two reads is found when its rest arrives.
    while (out.text.find(phrase, from) == std::string::npos) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      if (left <= 0) return false;
      struct pollfd p = {master, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, where the time left decides.
      if (poll(&p, 1, left) <= 0) continue;
      char buf[8192];
      ssize_t n = read(master, buf, sizeof buf);
      // On Linux, reading the master fails once the child's side is closed, so a door that ends
      // early does not cost the full 20 seconds.
      if (n <= 0) return false;
      out.Feed(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void Type(const char* keys) {
    ssize_t n = write(master, keys, strlen(keys));
    (void)n;
  }
  int End() {
    char buf[8192];
    // The output is drained before waitpid: a child blocked on a full terminal buffer could not
    // exit, and both sides would wait.
    while (read(master, buf, sizeof buf) > 0) {
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

bool Shell(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// unzip started directly, as the archiver stand-in starts it.
bool BareUnzip(const std::string& archive, const std::string& dir) {
  // No shell stands in between, so the time measured around this call is fork, exec and unzip's
  // own work.
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("unzip", "unzip", "-o", "-qq", archive.c_str(), "-d", dir.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes a copy, so sorting leaves the caller's order alone. Ten runs give the mean of the sorted
// v[4] and v[5], five runs give v[2]. The list must not be empty; main ensures that with at least
// one run.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Report(const char* what, const std::vector<double>& v) {
  std::printf("  %-34s median %7.1f ms   min %7.1f ms   max %7.1f ms\n", what, Median(v),
              *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string bin = ZG_BINARY_DIR;
  if (!Shell("command -v zip") || !Shell("command -v unzip")) {
    std::printf("unpack_bench: zip or unzip is not installed; nothing measured\n");
    return 0;
  }
  if (access((bin + "/zipglass").c_str(), X_OK) != 0 ||
      access((bin + "/archivers/Pkunzip.exe").c_str(), X_OK) != 0) {
    std::printf("unpack_bench: build zipglass and the archivers first\n");
    return 1;
  }

  // A small ZIP: a FILE_ID.DIZ and a dozen short text files.
  std::string t = MakeTempDir();
  for (const char* d : {"/MAKE", "/FILES", "/NODE1", "/WORK", "/BARE"})
    mkdir((t + d).c_str(), 0755);
  WriteFile(t + "/MAKE/FILE_ID.DIZ", "Benchmark archive\r\n");
  for (int i = 1; i <= 12; i++) {
    std::string text;
    for (int line = 0; line < 40; line++)
      text += "Line " + std::to_string(line) + " of file " + std::to_string(i) + "\r\n";
    WriteFile(t + "/MAKE/FILE" + std::to_string(i) + ".TXT", text);
  }
  // Zipping from inside MAKE stores the names without a directory part.
  if (!Shell("cd '" + t + "/MAKE' && zip -q ../FILES/SMALL.ZIP *")) {
    std::printf("unpack_bench: zip failed\n");
    return 1;
  }
  WriteFile(t + "/ZG.CTL",
            "BBSTYPE LOCAL\r\nARCHIVE DIRECTORY D:\\ARCHIVERS\r\nWORK DIRECTORY E:\\WORK\r\n");
  // putenv keeps the pointer and not a copy, so these strings must live until the child's exec.
  std::string driveD = "ZIPGLASS_DRIVE_D=" + bin, driveE = "ZIPGLASS_DRIVE_E=" + t;

  std::vector<double> toPrompt, toPage, total, bare;
  for (int r = 0; r < runs; r++) {
    Door d;
    struct winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    // Taken before the fork, so creating the process and loading the program count as start-up.
    Clock::time_point start = Clock::now();
    d.pid = forkpty(&d.master, nullptr, nullptr, &ws);
    if (d.pid == 0) {
      if (chdir(t.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm", 1);
      unsetenv("COMSPEC");
      putenv(const_cast<char*>(driveD.c_str()));
      putenv(const_cast<char*>(driveE.c_str()));
      std::string door = bin + "/zipglass";
      execl(door.c_str(), door.c_str(), "/L", "/TE:\\ZG.CTL", "/FE:\\FILES\\SMALL.ZIP",
            "/DE:\\NODE1", nullptr);
      _exit(121);
    }
    if (!d.WaitFor("Please enter your name")) {
      std::printf("unpack_bench: no name prompt\n");
      kill(d.pid, SIGKILL);
      return 1;
    }
    Clock::time_point prompt = Clock::now();
    size_t mark = d.out.text.size();
    d.Type("\r");
    Clock::time_point enter = Clock::now();
    // The footer is drawn after the page's entries, so these words mean that the page is complete.
    // Its colour changes are gone from the text, which leaves one phrase.
    if (!d.WaitFor("Q or X = EXIT", mark)) {
      std::printf("unpack_bench: no listing page\n");
      kill(d.pid, SIGKILL);
      return 1;
    }
    Clock::time_point page = Clock::now();
    d.Type("Q\r");
    int code = d.End();
    if (code != 0) std::printf("unpack_bench: the session ended with %d\n", code);
    toPrompt.push_back(Ms(start, prompt));
    toPage.push_back(Ms(enter, page));
    // 30 ms to the prompt and 50 ms from Enter to the page make 80 ms; the time spent sending the
    // key is in neither part.
    total.push_back(Ms(start, prompt) + Ms(enter, page));

    // The star stands outside the quotes so that the shell expands it. Emptying the directory
    // before the clock starts makes unzip create its files instead of replacing them.
    Shell("rm -f '" + t + "/BARE/'*");
    Clock::time_point b0 = Clock::now();
    if (!BareUnzip(t + "/FILES/SMALL.ZIP", t + "/BARE"))
      std::printf("unpack_bench: unzip failed\n");
    bare.push_back(Ms(b0, Clock::now()));
  }

  std::printf("unpack_bench: local session on a ZIP of 13 files, %d runs\n", runs);
  Report("zipglass start to name prompt", toPrompt);
  Report("zipglass Enter to first page", toPage);
  Report("zipglass start to first page", total);
  Report("bare unzip -o of the same archive", bare);
  // The aim is printed for comparison and does not change the exit code: a bare median of 10 ms
  // gives 17 ms.
  std::printf("  aim: start to first page within 1.2 x bare unzip + 5 ms = %.1f ms\n",
              1.2 * Median(bare) + 5);
  Shell("rm -rf '" + t + "'");
  return 0;
}

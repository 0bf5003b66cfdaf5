// The bundled command interpreter. Its arguments are a DOS command tail split
// at blanks: "/C program args..." (or "/Cprogram" glued) runs the program,
// found by its DOS path, without a shell; CLS clears the screen; anything else
// starts the sysop's login shell until it exits. EXIT ends a /C run at once.
#include <pwd.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/dospath.h"
#include "tools.h"

namespace {

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

void Out(const char* s) {
  ssize_t w = write(1, s, strlen(s));
  (void)w;
}

// A terminal is cleared by its own sequence. Output the door captures goes
// to its console as plain text, where an escape sequence would only show as
// glyphs, so the window is scrolled clear with line ends instead.
int ClearScreen() {
  if (isatty(1)) {
    Out("\x1b[H\x1b[2J");
  } else {
    for (int i = 0; i < 25; ++i) Out("\r\n");
  }
  return 0;
}

bool IsProgram(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(host.c_str(), X_OK) == 0;
}

// The name as given, then with .COM and .EXE when it has no extension.
bool FindIn(const std::string& path, std::string& host) {
  std::vector<std::string> tries = {path};
  size_t base = path.find_last_of("\\/:");
  std::string last = path.substr(base == std::string::npos ? 0 : base + 1);
  if (last.find('.') == std::string::npos) {
    tries.push_back(path + ".COM");
    tries.push_back(path + ".EXE");
  }
  for (const auto& t : tries) {
    if (ResolveDosPath(t, host) == 0 && IsProgram(host)) return true;
  }
  return false;
}

// A name with a directory or drive is taken as it is; a bare name is looked
// for in the current directory and then along the host's PATH.
bool FindProgram(const std::string& name, std::string& host) {
  if (name.find_first_of("\\/:") != std::string::npos) return FindIn(name, host);
  if (FindIn(name, host)) return true;
  const char* path = getenv("PATH");
  std::string p = path ? path : "";
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find(':', i);
    if (j == std::string::npos) j = p.size();
    std::string dir = p.substr(i, j - i);
    if (!dir.empty() && dir[0] == '/' && FindIn(dir + "/" + name, host)) return true;
    i = j + 1;
  }
  return false;
}

// The user's entry in /etc/passwd, read directly: the interpreter is linked
// statically for its start-up time, and the name service cannot be loaded
// into such a program. An account known only to a directory service gets
// $SHELL, which its login set.
std::string PasswdShell() {
  std::string shell;
  FILE* f = fopen("/etc/passwd", "re");
  if (!f) return shell;
  while (passwd* pw = fgetpwent(f)) {
    if (pw->pw_uid != getuid()) continue;
    if (pw->pw_shell) shell = pw->pw_shell;
    break;
  }
  fclose(f);
  return shell;
}

int RunShell() {
  std::string fromPasswd = PasswdShell();
  const char* shell = fromPasswd.empty() ? nullptr : fromPasswd.c_str();
  if (!shell) shell = getenv("SHELL");
  if (!shell || !shell[0]) shell = "/bin/sh";
  execl(shell, shell, static_cast<char*>(nullptr));
  execl("/bin/sh", "/bin/sh", static_cast<char*>(nullptr));
  Out("Bad command or file name\r\n");
  return 1;
}

int RunCommand(const std::vector<std::string>& words) {
  if (words.empty()) return 0;
  std::string name = words[0];
  std::string up = Upper(name);
  if (up == "CLS" || up == "CLS.EXE" || up == "CLS.COM") return ClearScreen();
  if (up == "EXIT") return 0;
  std::string host;
  if (FindProgram(name, host)) {
    std::vector<char*> argv;
    argv.push_back(host.data());
    for (size_t i = 1; i < words.size(); ++i) argv.push_back(const_cast<char*>(words[i].c_str()));
    argv.push_back(nullptr);
    // One of the bundled tools is this program itself: it runs here, with
    // the arguments an exec would have given it, and without the exec.
    if (IsThisProgram(host)) {
      // As after an exec, the process goes by the tool's name.
      prctl(PR_SET_NAME, host.c_str() + host.rfind('/') + 1, 0, 0, 0);
      return RunTool(static_cast<int>(argv.size() - 1), argv.data());
    }
    execv(host.c_str(), argv.data());
  }
  Out("Bad command or file name\r\n");
  return 1;
}

}  // namespace

int CommandMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string up = Upper(args[i]);
    if (up.rfind("/C", 0) == 0) {
      std::vector<std::string> words;
      if (args[i].size() > 2) words.push_back(args[i].substr(2));
      words.insert(words.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      return RunCommand(words);
    }
    if (up == "CLS") return ClearScreen();
  }
  return RunShell();
}

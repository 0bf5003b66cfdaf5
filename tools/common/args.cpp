#include "args.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "host/dospath.h"
#include "output.h"
#include "unpack.h"

namespace {

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// "-o", "/WA", "/m", "/R" are switches; a host path such as "/srv/x.zip" is
// not (a slash switch is one to three letters and names nothing on the host).
bool IsSwitch(const std::string& a) {
  if (a.size() >= 2 && a[0] == '-') return true;
  if (a.size() < 2 || a.size() > 4 || a[0] != '/') return false;
  for (size_t i = 1; i < a.size(); ++i)
    if (!isalnum(static_cast<unsigned char>(a[i]))) return false;
  struct stat st;
  return lstat(a.c_str(), &st) != 0;
}

// The archive and the target directory from the words that are not
// switches; false with the tool's message said.
bool PickWords(const ArchiverJob& job, int argc, char** argv, StandInArgs& args) {
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a.empty() || IsSwitch(a)) continue;
    positional.push_back(a);
  }
  if (!job.commands.empty()) {
    if (positional.empty() || std::find(job.commands.begin(), job.commands.end(),
                                        Upper(positional[0])) == job.commands.end()) {
      ToolSay(job.toolName, "only extracting is supported");
      return false;
    }
    positional.erase(positional.begin());
  }
  if (positional.empty()) {
    ToolSay(job.toolName, "no archive named");
    return false;
  }
  if (positional.size() < 2) {
    ToolSay(job.toolName, "no target directory named");
    return false;
  }
  // The door's command lines hold the archive and the target and, for ARJ,
  // "*.*". Any other word means a name that held a blank: it is not
  // guessed at, so no word can move the target elsewhere.
  for (size_t i = 2; i < positional.size(); ++i) {
    if (!(job.takesWildcard && positional[i] == "*.*")) {
      ToolSay(job.toolName, "unexpected word on the command line: " + positional[i]);
      return false;
    }
  }
  args.archiveDos = positional[0];
  args.targetDos = positional[1];
  return true;
}

}  // namespace

bool ReadStandInArgs(const ArchiverJob& job, int argc, char** argv, StandInArgs& args) {
  if (!PickWords(job, argc, argv, args)) return false;
  struct stat st;
  if (ResolveDosPath(args.archiveDos, args.archive) != 0 || lstat(args.archive.c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode)) {
    ToolSay(job.toolName, "archive not found: " + args.archiveDos);
    return false;
  }
  std::string target;
  if (ResolveDosPath(args.targetDos, target) == 0)
    args.targetFd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (args.targetFd < 0) {
    ToolSay(job.toolName, "target directory not found: " + args.targetDos);
    return false;
  }
  args.archiveFd = open(args.archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (args.archiveFd < 0) {
    ToolSay(job.toolName, "cannot open " + args.archiveDos + ": " + strerror(errno));
    close(args.targetFd);
    args.targetFd = -1;
    return false;
  }
  return true;
}

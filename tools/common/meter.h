// Watches what an extractor writes into its directory: every entry and its
// size, kept up to date from inotify events, so a run that passes the limits
// is stopped while it writes rather than after.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>

struct Meter {
  uint64_t byteLimit = 0;
  size_t entryLimit = 0;
  int fd = -1;  // inotify; -1: sizes are read only when asked
  int tmpFd = -1;
  std::string root;  // the directory's path, for the watches
  std::unordered_map<int, std::string> dirOfWatch;
  std::unordered_map<std::string, uint64_t> sizes;  // every entry below the directory
  // When each entry was first seen while watched: the order the extractor
  // made them in, which is the archive's.
  std::unordered_map<std::string, uint64_t> madeAt;
  uint64_t seen = 0;  // entries numbered so far
  uint64_t total = 0;
  std::string last;  // the entry written last
  bool watchFailed = false;
  // The file-size limit the extractor's own process has: only this process
  // lowers it, so it is known without asking.
  pid_t extractor = -1;
  uint64_t extractorLimit = 0;

  bool Over() const { return total > byteLimit || sizes.size() > entryLimit || watchFailed; }

  void Set(const std::string& path, uint64_t size);
  void Forget(const std::string& path);
  // Takes in path (a new or changed entry). A directory is watched and, the
  // first time or when asked, read, since the extractor may have filled it
  // before the watch was set.
  void Look(const std::string& path, bool reread = false, int depth = 0);
  void Rescan();
  // Takes in the events waiting.
  void Drain();
};

// Starts watching tmpFd (at path dir) afresh.
void StartMeter(Meter& m, int tmpFd, const std::string& dir);

// The extractor may make no file larger than what is left of the limit plus
// what the file it writes already holds; the kernel then stops the write
// that would pass it.
void LowerFileSize(pid_t pid, uint64_t limit, Meter& m);
void LimitFileSize(pid_t pid, Meter& m);

// Closing an inotify instance that had watches waits in the kernel until
// they have retired, for as long as the whole system's use of inotify makes
// it (up to tens of milliseconds). A process of a moment, which no one waits
// for, makes that last close once this process has dropped its own copy.
// It is started while the extractor runs, so its start costs the end
// nothing. Returns its gate (closing it lets the helper go on), or -1 when
// there is no helper and the close is made here. The helper's stack stays
// mapped until both have ended.
int StartCloser(int fd);
void CloseAside(int fd, int gate);

// The stack of a process that shares this one's memory (no copy of it is
// made): the extractor's until its exec, the closer's for its whole life.
// Such a process only makes calls, since its thread-local data (errno) is
// this process's.
void* MapStack(size_t size);

#include "unpack.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "args.h"
#include "caps.h"
#include "dirs.h"
#include "extractor.h"
#include "meter.h"
#include "moves.h"
#include "output.h"
#include "stops.h"
#include "tempdir.h"

namespace {

// This run's private directory in the user's one.
struct RunDir {
  int userFd = -1;
  std::string leaf;  // its name there
  std::string path;
  int fd = -1;
};

// Sweeps away orphans and makes the run's directory; false with the tool's
// message said.
bool MakeTempDir(const ArchiverJob& job, RunDir& dir) {
  std::string why;
  dir.userFd = OpenUserTempDir(why);
  if (dir.userFd >= 0) {
    RemoveOrphans(dir.userFd);
    dir.leaf = MakeRunDir(dir.userFd);
  }
  if (dir.leaf.empty()) {
    ToolSay(job.toolName, "cannot make a temporary directory in " + UserTempDir() + ": " +
                              (dir.userFd < 0 ? why : strerror(errno)));
    if (dir.userFd >= 0) close(dir.userFd);
    return false;
  }
  dir.path = UserTempDir() + "/" + dir.leaf;
  dir.fd = openat(dir.userFd, dir.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return true;
}

void RemoveTempDir(RunDir& dir) {
  if (dir.fd >= 0) close(dir.fd);
  RemoveTree(dir.userFd, dir.leaf);
  close(dir.userFd);
}

// The arguments of one extractor command for this archive.
std::vector<std::string> ExtractorArgs(const ExtractorCommand& ex, const std::string& archive) {
  std::vector<std::string> args;
  for (const auto& a : ex.argv)
    args.push_back(a == "{A}" ? archive : a == "{FD}" ? "/dev/fd/3" : a);
  return args;
}

// Tries the job's extractors in order until one starts; code is its exit
// code, 127 when none is installed, 126 when one cannot be run.
ExtractorResult Extract(const ArchiverJob& job, const StandInArgs& args, const RunDir& dir,
                        const sigset_t& openMask, Meter& meter, bool& started, int& code) {
  ExtractorResult result;
  std::string tried;
  code = 127;
  started = false;
  for (const auto& ex : job.extractors) {
    std::vector<std::string> argv = ExtractorArgs(ex, args.archive);
    result = RunExtractor(argv, dir.fd, dir.path, args.archive, args.archiveFd, openMask, meter);
    code = result.code;
    if (!result.missing) {
      started = true;
      return result;
    }
    tried += (tried.empty() ? "" : ", ") + argv[0];
    if (result.startErrno != ENOENT) {
      ToolSay(job.toolName, "cannot run " + argv[0] + ": " + strerror(result.startErrno));
      code = 126;
      return result;
    }
  }
  if (code == 127) ToolSay(job.toolName, "no extractor installed (tried " + tried + ")");
  return result;
}

// What a passed limit is reported as: nothing of such a run is kept.
std::string OverLimitMessage(const Meter& meter) {
  if (meter.watchFailed) return "cannot watch the unpacked files; nothing was unpacked";
  if (meter.sizes.size() > meter.entryLimit)
    return "the archive holds more than " + std::to_string(meter.entryLimit) +
           " files; nothing was unpacked";
  return "the archive unpacks to more than " + std::to_string(meter.byteLimit >> 20) +
         " MB; nothing was unpacked";
}

// Keeps 0..2 taken, so no descriptor of ours lands where the extractor's
// standard streams go.
void TakeStandardDescriptors() {
  for (int fd = open("/dev/null", O_RDWR); fd >= 0; fd = open("/dev/null", O_RDWR)) {
    if (fd > 2) {
      close(fd);
      break;
    }
  }
}

}  // namespace

int RunStandIn(const ArchiverJob& job, int argc, char** argv) {
  TakeStandardDescriptors();
  StandInArgs args;
  if (!ReadStandInArgs(job, argc, argv, args)) return 1;

  sigset_t openMask;
  HoldStopSignals(openMask);
  // Whoever reads our output may be gone (the door ended): the files are
  // still moved and the temporary directory still removed.
  signal(SIGPIPE, SIG_IGN);

  RunDir dir;
  if (!MakeTempDir(job, dir)) {
    close(args.archiveFd);
    close(args.targetFd);
    sigprocmask(SIG_SETMASK, &openMask, nullptr);
    return 1;
  }
  Meter meter;
  meter.byteLimit = UnpackByteLimit(job.toolName);
  meter.entryLimit = kEntryLimit;
  bool started = false;
  int code = 127;
  ExtractorResult result = Extract(job, args, dir, openMask, meter, started, code);
  close(args.archiveFd);

  if (started && result.ended == Ended::OverLimit) {
    ToolSay(job.toolName, OverLimitMessage(meter));
    code = kOverLimit;
  } else if (started && !StopSignal()) {
    if (code != 0)
      ToolSay(job.toolName,
              "the extractor reported an error (exit code " + std::to_string(code) + ")");
    // Out of room, the extractor cut a member short, and which one is not
    // known: none is shown half.
    bool full = code != 0 && dir.fd >= 0 && NoRoomLeft(dir.fd);
    if (full || (dir.fd >= 0 && !MoveFiles(dir.fd, args.targetFd, job.toolName))) {
      ToolSay(job.toolName, std::string(full ? "the disk is full; " : "") +
                                "the archive could not be unpacked whole");
      code = kNotWhole;
    }
  }

  RemoveTempDir(dir);
  close(args.targetFd);
  sigprocmask(SIG_SETMASK, &openMask, nullptr);
  if (StopSignal()) return 128 + StopSignal();
  return code;
}

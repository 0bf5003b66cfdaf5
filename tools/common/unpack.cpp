#include "unpack.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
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

// Empties the run's directory for the next extractor.
void ClearTempDir(const RunDir& dir) {
  if (dir.fd < 0) return;
  for (const auto& n : Entries(dir.fd)) RemoveTree(dir.fd, n);
}

// Whether a run that ended on its own unpacked the whole archive.
bool Whole(const ExtractorCommand& ex, const ExtractorResult& r, const Meter& meter) {
  if (r.killed || r.bound != Bound::None) return false;
  if (std::find(ex.okCodes.begin(), ex.okCodes.end(), r.code) == ex.okCodes.end()) return false;
  return !(ex.emptyFails && meter.sizes.empty());
}

// Why a run did not unpack the whole archive, for the console.
std::string Failure(const std::string& program, const ExtractorResult& r, const Caps& caps) {
  if (r.bound == Bound::Memory)
    return program + " needed more than " + std::to_string(caps.memory >> 20) +
           " MB of memory and was stopped";
  if (r.bound == Bound::Cpu)
    return program + " ran for more than " + std::to_string(caps.cpuSeconds) +
           " s of processor time and was stopped";
  if (r.killed) return program + " was ended by signal " + std::to_string(r.code - 128);
  if (r.code == 0) return program + " found nothing to unpack";
  return program + " failed (exit code " + std::to_string(r.code) + ")";
}

// How the job's extractors fared.
struct Outcome {
  ExtractorResult last;  // of the last extractor run
  bool started = false;  // one of them ran
  bool whole = false;    // and unpacked everything
  bool full = false;     // it failed on a disk with no room left
  int code = 127;        // the tool's exit code so far
};

// The tool's last line when no extractor unpacked the whole archive: the
// bound the last one met, like the unpack cap's message, or why not.
std::string NothingUnpacked(const Outcome& o, const Caps& caps) {
  if (o.last.bound == Bound::Memory)
    return "the archive needs more than " + std::to_string(caps.memory >> 20) +
           " MB of memory to unpack; nothing was unpacked";
  if (o.last.bound == Bound::Cpu)
    return "the archive needs more than " + std::to_string(caps.cpuSeconds) +
           " s of processor time to unpack; nothing was unpacked";
  return std::string(o.full ? "the disk is full; " : "") +
         "the archive could not be unpacked whole";
}

// Tries the job's extractors in order until one unpacks the whole archive.
// One that is missing is passed over; one that fails part-way (or dies)
// leaves nothing, and the next one tries; a passed unpack cap or a stop
// signal ends the tries, since any other extractor would meet it too.
Outcome Extract(const ArchiverJob& job, const StandInArgs& args, const RunDir& dir,
                const sigset_t& openMask, const Caps& caps, Meter& meter) {
  Outcome o;
  std::string tried, packages;
  const ExtractorBounds bounds{caps.memory, caps.cpuSeconds};
  for (size_t i = 0; i < job.extractors.size(); ++i) {
    const ExtractorCommand& ex = job.extractors[i];
    std::vector<std::string> argv = ExtractorArgs(ex, args.archive);
    ExtractorResult r =
        RunExtractor(argv, dir.fd, dir.path, args.archive, args.archiveFd, openMask, bounds, meter);
    if (r.missing) {
      if (r.startErrno != ENOENT) {
        ToolSay(job.toolName, "cannot run " + argv[0] + ": " + strerror(r.startErrno));
        o.code = 126;
        return o;
      }
      tried += (tried.empty() ? "" : ", ") + argv[0];
      packages += (packages.empty() ? "" : " or ") + std::string(ex.package);
      continue;
    }
    o.started = true;
    o.last = r;
    o.code = r.code;
    if (r.ended != Ended::Exited || StopSignal()) return o;
    if (Whole(ex, r, meter)) {
      o.whole = true;
      o.code = 0;
      return o;
    }
    // Out of room, any extractor would cut a member short again.
    o.full = dir.fd >= 0 && NoRoomLeft(dir.fd);
    bool more = i + 1 < job.extractors.size() && !o.full;
    ToolSay(job.toolName, Failure(argv[0], r, caps) + (more ? "; trying the next extractor" : ""));
    ClearTempDir(dir);
    if (!more) break;
  }
  if (!o.started)
    ToolSay(job.toolName,
            "no extractor installed (tried " + tried + "); install Debian's package " + packages);
  return o;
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
  Caps caps = ReadCaps(job.toolName);
  Meter meter;
  meter.byteLimit = caps.bytes;
  meter.entryLimit = caps.entries;
  Outcome o = Extract(job, args, dir, openMask, caps, meter);
  close(args.archiveFd);

  int code = o.code;
  if (o.started && o.last.ended == Ended::OverLimit) {
    ToolSay(job.toolName, OverLimitMessage(meter));
    code = kOverLimit;
  } else if (o.whole && !StopSignal()) {
    if (dir.fd >= 0 && !MoveFiles(dir.fd, args.targetFd, job.toolName, meter.madeAt)) {
      ToolSay(job.toolName, "the archive could not be unpacked whole");
      code = kNotWhole;
    }
  } else if (o.started && !StopSignal()) {
    // Never a part shown as the whole.
    ToolSay(job.toolName, NothingUnpacked(o, caps));
    code = o.last.bound != Bound::None ? kOverLimit : kNotWhole;
  }

  RemoveTempDir(dir);
  close(args.targetFd);
  sigprocmask(SIG_SETMASK, &openMask, nullptr);
  if (StopSignal()) return 128 + StopSignal();
  return code;
}

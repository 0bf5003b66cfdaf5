// How long the door's clean-up takes to empty an unpack directory of many
// files (a local session, so the dots go to the sysop's screen only), next
// to rm -rf of the same files, and how much memory it takes on top.
//
//   cleanup_bench [files]   (default 10000)
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/cleanup.h"
#include "app/cmdline.h"
#include "door/session.h"
#include "fakes.h"

namespace {
using Clock = std::chrono::steady_clock;

void Fill(const std::string& dir, int files) {
  std::filesystem::create_directory(dir);
  for (int i = 0; i < files; i++) WriteFile(dir + "/FILE" + std::to_string(i) + ".TXT", "x");
}

long MaxRssKb() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

double Seconds(Clock::time_point a) {
  return std::chrono::duration<double>(Clock::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
  int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string base = MakeTempDir();
  if (base.empty()) return 1;

  Fill(base + "/rm", files);
  auto t0 = Clock::now();
  if (std::system(("rm -rf '" + base + "/rm'").c_str()) != 0) return 1;
  double rm = Seconds(t0);

  ResetTestPc();
  DoorSession.LocalMode = true;
  Fill(base + "/unp", files);
  UnpackDirectory = PString(base + "/unp");
  long before = MaxRssKb();
  t0 = Clock::now();
  CleanUnpackDirectory();
  double clean = Seconds(t0);
  long grew = MaxRssKb() - before;
  bool empty = std::filesystem::is_empty(base + "/unp");
  std::filesystem::remove_all(base);

  std::printf("%d files: clean-up %.3f s, rm -rf %.3f s (%.1f times), memory +%ld kB%s\n", files,
              clean, rm, clean / rm, grew, empty ? "" : ", FILES LEFT");
  return empty ? 0 : 1;
}

#include "seccomp.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

std::vector<sock_filter> OpenFilter() {
  std::vector<sock_filter> f;
#if defined(SECCOMP_FILTER_FLAG_NEW_LISTENER) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE) && \
    (defined(__x86_64__) || defined(__aarch64__))
  // Only opens that can write or create pause: the extractor's reads (the
  // loader's libraries, the archive) go on at once. openat2 and creat cannot
  // be told apart by their flags here, so they always pause.
  struct Open {
    uint32_t nr;
    int flagsArg;  // -1: always pauses
  };
#if defined(__x86_64__)
  const uint32_t arch = AUDIT_ARCH_X86_64;
  const Open opens[] = {{__NR_openat, 2}, {__NR_open, 1}, {__NR_creat, -1}, {__NR_openat2, -1}};
#else
  const uint32_t arch = AUDIT_ARCH_AARCH64;
  const Open opens[] = {{__NR_openat, 2}, {__NR_openat2, -1}};
#endif
  const uint32_t writes = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
  const size_t n = sizeof opens / sizeof opens[0];
  // Layout: header (4), one test per call, allow, then a flags test for
  // argument 1 and one for argument 2 (2 each), allow, pause.
  const size_t arg1 = 4 + n + 1, arg2 = arg1 + 2, allow = arg2 + 2, pause = allow + 1;
  auto ahead = [](size_t from, size_t to) { return static_cast<uint8_t>(to - from - 1); };
  auto argWord = [](int k) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * k); };
  f = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (size_t i = 0; i < n; ++i) {
    size_t to = opens[i].flagsArg == 1 ? arg1 : opens[i].flagsArg == 2 ? arg2 : pause;
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, opens[i].nr, ahead(f.size(), to), 0));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  for (int k = 1; k <= 2; ++k) {
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argWord(k)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, writes, ahead(f.size(), pause),
                         ahead(f.size(), allow)));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
#endif
  return f;
}

__attribute__((no_sanitize_address)) int InstallOpenFilter(const sock_fprog& filter) {
#ifdef SECCOMP_FILTER_FLAG_NEW_LISTENER
  if (filter.len == 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter));
#else
  (void)filter;
  return -1;
#endif
}

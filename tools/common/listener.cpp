#include "listener.h"

#include <linux/seccomp.h>
#include <sys/ioctl.h>

#include <cstring>

__attribute__((no_sanitize_address)) void SendListener(int sock, FdMessage& message, int listener) {
  memcpy(CMSG_DATA(CMSG_FIRSTHDR(&message.msg)), &listener, sizeof listener);
  sendmsg(sock, &message.msg, MSG_NOSIGNAL);
}

#if defined(SECCOMP_IOW) && !defined(SECCOMP_IOCTL_NOTIF_SET_FLAGS)
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif

int ReceiveListener(int sock) {
  FdMessage m;
  if (recvmsg(sock, &m.msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return -1;
  cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
  if (!c || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  memcpy(&fd, CMSG_DATA(c), sizeof fd);
#ifdef SECCOMP_IOCTL_NOTIF_SET_FLAGS
  // A paused open goes from the extractor to this process and back: each
  // side wakes the other on the processor it runs on, rather than waiting
  // for another one to be woken. Older kernels refuse; the opens still pause.
  ioctl(fd, SECCOMP_IOCTL_NOTIF_SET_FLAGS, SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
#endif
  return fd;
}

bool AnswerOpen(int listener, Meter& meter) {
#if defined(SECCOMP_IOCTL_NOTIF_RECV) && defined(SECCOMP_USER_NOTIF_FLAG_CONTINUE)
  seccomp_notif req = {};
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) return true;
  meter.Drain();
  if (meter.Over()) return false;
  uint64_t left = meter.total < meter.byteLimit ? meter.byteLimit - meter.total : 0;
  LowerFileSize(static_cast<pid_t>(req.pid), left, meter);
  seccomp_notif_resp resp = {};
  resp.id = req.id;
  resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &resp);
#else
  (void)listener;
  (void)meter;
#endif
  return true;
}

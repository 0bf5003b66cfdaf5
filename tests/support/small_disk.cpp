/*
 * Mounts a tmpfs of limited size where only this process and its children see it.
 */
#include "small_disk.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

bool MountSmallDisk(const std::string& dir, long size, std::string& why) {
  // The namespace is made once per process. After a failure this stays false, so the next call
  // tries again.
  static bool own = false;
  if (!own) {
    // Mounts made from here on stay in this process and its children.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      why = std::string("no mount namespace of our own: ") + strerror(errno);
      return false;
    }
    own = true;
  }
  std::string options = "size=" + std::to_string(size) + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why = std::string("cannot mount a tmpfs: ") + strerror(errno);
    return false;
  }
  return true;
}

// MNT_DETACH takes the mount off the directory at once, even while something still uses it.
void UnmountSmallDisk(const std::string& dir) { umount2(dir.c_str(), MNT_DETACH); }

// A small file system for tests of a full disk: a tmpfs of a few blocks,
// mounted in a mount namespace of the test process's own, so nothing of it
// reaches the host and it goes with the test process.
#pragma once
#include <string>

// Mounts a tmpfs of size bytes on dir (an empty directory). False, with
// the reason in why, where this process may not (not root, no namespaces).
bool MountSmallDisk(const std::string& dir, long size, std::string& why);
// Unmounts it again, so dir can be removed.
void UnmountSmallDisk(const std::string& dir);

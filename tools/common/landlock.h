// Where the kernel allows it, the extractor may change files only below its
// own directory, so even links it makes itself cannot carry a write outside,
// and read only what it must: the archive, its own directory, its program
// and the system's programs and libraries. A hostile extractor then cannot
// copy the host's files (or another caller's) into the listing.
#pragma once
#include <string>

// The rules for an extractor that runs program in dir on archive (a host
// path, open as archiveFd), made here; the extractor's process takes them on just
// before its exec (RestrictSelf). -1 without support: the extractor then
// runs as is.
int Confinement(const std::string& dir, const std::string& archive, int archiveFd,
                const std::string& program);

// Takes on the rules; called in the extractor's process, where only calls
// may be made.
void RestrictSelf(int confinement);

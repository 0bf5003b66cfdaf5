// Where the kernel allows it, the extractor may change files only below its
// own directory, so even links it makes itself cannot carry a write outside.
#pragma once
#include <string>

// The rules for dir, made here; the extractor's process takes them on just
// before its exec (RestrictSelf). -1 without support: the extractor then
// runs as is.
int WriteConfinement(const std::string& dir);

// Takes on the rules; called in the extractor's process, where only calls
// may be made.
void RestrictSelf(int confinement);

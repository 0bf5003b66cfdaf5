// Every open the extractor makes that could write waits until this process
// has counted what the files already hold and lowered the extractor's
// file-size limit to what is left. An extractor writes one file after
// another, so none of them can then carry the directory past the limit.
#pragma once
#include <linux/filter.h>

#include <vector>

// The filter that pauses them; empty without kernel support, and the
// inotify watch alone keeps count.
std::vector<sock_filter> OpenFilter();

// Takes on filter in the extractor's process (only calls may be made
// there); the listener that hears its paused opens, or -1.
int InstallOpenFilter(const sock_fprog& filter);

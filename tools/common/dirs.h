// Directory walks by descriptor, never following a link.
#pragma once
#include <string>
#include <vector>

// The names in a directory (without "." and ".."), sorted.
std::vector<std::string> Entries(int dirFd);
// Opens a subdirectory without following a link; makes it searchable first,
// since an archive may carry directories without permissions.
int OpenSubdir(int parentFd, const std::string& name);
// Removes parentFd/name and everything below it.
void RemoveTree(int parentFd, const std::string& name);

// DOS names for the members of an archive, as a DOS archiver wrote them.
#pragma once
#include <string>
#include <vector>

// Gives each member name (the last part of its path, host bytes) a DOS name:
// upper case, at most eight characters, a dot and three, only characters
// DOS allows, blanks dropped, never a device name. Names that would meet get
// a numeric tail (~1, ~2 ...), so the result holds no two equal names;
// earlier names keep the plainer form.
std::vector<std::string> MakeDosNames(const std::vector<std::string>& names);

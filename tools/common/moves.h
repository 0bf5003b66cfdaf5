// The last step of a run: the members the extractor left move into the
// target directory, flattened, under distinct DOS names.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Moves every regular file below tmpFd into targetFd, in the order madeAt
// gives (each path's number, as the extractor made them); tool names the
// stand-in in its messages. False when a member could not be placed whole
// (it is then not in the target at all).
bool MoveFiles(int tmpFd, int targetFd, const char* tool,
               const std::unordered_map<std::string, uint64_t>& madeAt);

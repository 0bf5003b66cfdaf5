// What a stand-in says: its output goes to the door's console.
#pragma once
#include <cstddef>
#include <string>

// A file name that cannot carry control codes, for messages.
std::string CleanFileName(const std::string& name);

// Writes text to standard output with DOS line ends and control codes made
// harmless (the door shows the tool's output on its console).
void ToolWrite(const char* data, size_t len);
void ToolWrite(const std::string& text);

// One line of the tool's own: "TOOL: message".
void ToolSay(const char* tool, const std::string& msg);

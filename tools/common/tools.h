// The interpreter and the archiver stand-ins are one program, installed
// under each DOS name; the name it is started by says which one runs.
#pragma once
#include <string>

int CommandMain(int argc, char** argv);

// Runs the tool argv[0] names (its last part, in any case).
int RunTool(int argc, char** argv);

// Whether the file at host is this very program under another name, so the
// interpreter can run it without a new exec.
bool IsThisProgram(const std::string& host);

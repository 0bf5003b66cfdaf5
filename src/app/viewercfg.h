// The viewer's own keys in the configuration file.
#pragma once
#include "pc/pstring.h"

extern PString ArchiverDirectory;
extern PString WorkDirectory;

void ReadViewerConfig();
// What the viewer makes of a configuration line: a comment it skips, a line
// that sets one of its keys, or neither.
enum class ViewerLineKind { Comment, Key, Other };
ViewerLineKind ViewerLine(const PString& line);
void ResetViewerConfig();

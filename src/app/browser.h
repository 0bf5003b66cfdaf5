// The archive browser: the listing of the unpack directory, with a nested
// level over the work directory for an archive inside the archive. Both
// levels are one browser over a level record.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

struct BrowserLevel {
  bool Nested = false;       // the work directory's level
  int16_t RowCount = 0;      // directory entries since the top of the page
  uint16_t PromptCount = 0;  // prompts since the level's listing began
  bool Quit = false;         // the caller asked to leave the level
  PString Input;             // typed at the prompt, at most 12
  int32_t ArchiveSize = 0;   // the footer's size
  // Why the level's archive was not unpacked whole: a line above the
  // listing, empty when all went well.
  PString Notice;
};

extern BrowserLevel TopLevel, NestedLevel;
// The top level's input upper-cased; names the nested archive while it is
// browsed.
extern PString TopSelection;
extern uint8_t DizLineCount;

void ListUnpackDirectory();
void ListWorkDirectory();
// Rows 19 to 23 of a level, the cursor left at column 18, row 20.
void LevelFooter(BrowserLevel& level);
void DrawBanner();
void GetFileDate(const PString& path, PString& month, PString& day, PString& year);

// A name or a line from an archive made fit to print: control codes become
// harmless characters.
PString PrintableName(const PString& name);

void ResetBrowser();

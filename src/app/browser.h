// The two-level archive browser: the listing of the unpack directory, with
// a nested level over the work directory for an archive inside the archive.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

extern int16_t TopRowCount, NestedRowCount;         // entries since the top of the page
extern uint16_t TopPromptCount, NestedPromptCount;  // prompts since the level began
extern bool TopQuit, NestedQuit;
extern PString TopInput;      // at most 12, case kept
extern PString TopSelection;  // TopInput upper-cased; names the nested archive
extern PString NestedInput;   // at most 12
extern int32_t ArchiveSize;
extern int32_t NestedArchiveSize;
extern uint8_t DizLineCount;

void ListUnpackDirectory();
void ListWorkDirectory();
void TopPrompt();
void NestedPrompt();
void TopFooter();
void NestedFooter();
void DrawBanner();
void GetFileDate(const PString& path, PString& month, PString& day, PString& year);

// A name or a line from an archive made fit to print: control codes become
// harmless characters.
PString PrintableName(const PString& name);

void ResetBrowser();

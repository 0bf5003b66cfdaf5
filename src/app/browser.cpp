#include "app/browser.h"

#include "app/cleanup.h"
#include "app/cmdline.h"
#include "app/identify.h"
#include "app/pager.h"
#include "app/unpack.h"
#include "app/viewercfg.h"
#include "door/colors.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/statusline.h"
#include "dos/shared.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {
BrowserLevel FreshLevel(bool nested) {
  BrowserLevel level;
  level.Nested = nested;
  return level;
}
}  // namespace

BrowserLevel TopLevel = FreshLevel(false), NestedLevel = FreshLevel(true);
PString TopSelection;
uint8_t DizLineCount = 0;

namespace {
constexpr char HorizontalLine = static_cast<char>(196);
// Room for a DOS 8.3 name: eight characters, the dot and three more.
constexpr int InputMax = 12;
constexpr int PageEntries = 18;
constexpr int DizLinesMax = 10;
// Text of this width starting at column 40 ends at column 79, so it does not wrap on an 80-column
// screen.
constexpr int DizWidth = 40;

void Colour(uint8_t fore) { DoorSetColor(fore, 0); }

PString Lines(int n) {
  PString s;
  for (int i = 0; i < n; i++) s += HorizontalLine;
  return s;
}

void Rule() {
  DoorWrite(Lines(39));
  DoorWriteLn(Lines(40));
}

// Control codes in text that came out of an archive become c, so nothing
// in it can move the caller's cursor or start an escape sequence.
PString Printable(const PString& text, char c) {
  PString out = text;
  for (int i = 0; i < out.Length(); i++) {
    // Unsigned, because a signed char would make the codes from 128 up negative, and accented
    // letters and line graphics would count as control codes.
    unsigned char ch = static_cast<unsigned char>(out[i]);
    if (ch < 0x20 || ch == 0x7F) out[i] = c;
  }
  return out;
}

bool IsQuitWord(const PString& s) { return s == "QUIT" || s == "Q" || s == "EXIT" || s == "X"; }

// A name the caller may open: one entry of the listed directory, no drive,
// no path, no wildcard that could stand for other files, not "." or "..".
bool IsPlainName(const PString& name) {
  bool onlyDots = true;
  for (int i = 0; i < name.Length(); i++) {
    char c = name[i];
    if (c == ':' || c == '\\' || c == '/' || c == '*' || c == '?') return false;
    // Spaces count like dots here, so ". ." is refused as well, and so is an empty name.
    if (c != '.' && c != ' ') onlyDots = false;
  }
  return !onlyDots;
}

// The typed name when it names an entry of directory; empty (the caller
// pressed Enter, in effect) otherwise.
PString Checked(const PString& directory, const PString& typed) {
  // With an empty directory the path below would begin at the root of the current drive, so that
  // case is turned away first.
  if (typed.Empty() || directory.Empty() || !IsPlainName(typed)) return PString();
  if (!DirEntryExists(directory + "\\" + typed)) return PString();
  return typed;
}

void Refuse() {
  Colour(12);
  DoorGotoXY(45, 22);
  // The blinking goes to the caller as a raw escape sequence and must be switched off again after
  // the message, or later text would blink too.
  if (!DoorSession.LocalMode) SendRemote(PString(AnsiEsc) + "[31;1;5m");
  DoorWrite("Non-Viewable File Type, Nice try!");
  if (!DoorSession.LocalMode) SendRemote(PString(AnsiEsc) + "[0m");
  DoorGotoXY(18, 20);
}

// Rows 2 up to three rows above the cursor (from row 21, rows 18 to 2).
void ClearListingRows() {
  int row = WhereY();
  if (row > 3) DoorGotoXY(1, static_cast<uint8_t>(row - 3));
  DoorClrEol();
  // Working upwards leaves the cursor on row 2, where the next page begins, and spares the banner
  // on row 1.
  while (WhereY() > 2) {
    DoorGotoXY(1, static_cast<uint8_t>(WhereY() - 1));
    DoorClrEol();
  }
  DoorClrEol();
}

// A one-digit month or day with its leading zero.
PString ZeroPadded(const PString& t) { return t.Length() == 1 ? PString("0") + t : t; }

void DateColumns(const PString& path) {
  PString month, day, year;
  GetFileDate(path, month, day, year);
  DoorGotoXY(25, static_cast<uint8_t>(WhereY()));
  Colour(13);
  DoorWrite(PString("  ") + ZeroPadded(month));
  Colour(14);
  DoorWrite("-");
  Colour(13);
  DoorWrite(ZeroPadded(day));
  Colour(14);
  DoorWrite("-");
  Colour(13);
  // The date fills columns 27 to 34, as in 05-17-96, and stays clear of the description box at
  // column 40.
  DoorWriteLn(LastChars(year, 2) + " ");
}

const PString& DirectoryOf(const BrowserLevel& level) {
  return level.Nested ? WorkDirectory : UnpackDirectory;
}

void EntryLine(const BrowserLevel& level, const SearchRec& rec) {
  uint8_t nameColour = 10, bracketColour = 10, sizeColour = 2;
  if (level.Nested) {
    DoorClrEol();
    nameColour = Contains(UpCase(rec.name), ".EXE") ? 7 : 11;
    bracketColour = 15;
    sizeColour = 12;
  }
  Colour(nameColour);
  DoorWrite(PrintableName(rec.name));
  Colour(nameColour);
  DoorGotoXY(15, static_cast<uint8_t>(WhereY()));
  // The top level's brackets keep the name's colour, which is set already.
  if (level.Nested) Colour(bracketColour);
  DoorWrite("  (");
  Colour(sizeColour);
  DoorWrite(IntText(rec.size));
  Colour(bracketColour);
  DoorWrite(")");
  DateColumns(DirectoryOf(level) + "\\" + rec.name);
}

// Draws the description beside the list and puts the cursor back, so the entry line that follows
// lands on its own row. The top rule is on row 3, the text on rows 4 to 13 at most, and the lower
// rule directly below the last line.
void DizBox() {
  Colour(2);
  uint8_t x = static_cast<uint8_t>(WhereX()), y = static_cast<uint8_t>(WhereY());
  DoorGotoXY(40, 3);
  DoorWrite(Lines(39));
  Colour(10);
  SharedTextFile f;
  AssignShared(f, UnpackDirectory + "\\File_id.diz");
  uint8_t savedMode = FileOpenMode;
  // DOS open mode 20h asks for reading while denying others to write. The mode is a global that
  // other opens use, so it is put back right after the open.
  FileOpenMode = 0x20;
  bool open = ResetText(f) == 0;
  FileOpenMode = savedMode;
  // Without a readable FILE_ID.DIZ the box stays empty.
  if (open) {
    while (!EofText(f) && DizLineCount < DizLinesMax) {
      PString line;
      if (ReadLnText(f, line) != 0) break;
      line.Truncate(DizWidth);
      DoorGotoXY(40, static_cast<uint8_t>(WhereY() + 1));
      DoorWrite(Printable(line, ' '));
      DizLineCount++;
    }
    CloseText(f);
  }
  DoorGotoXY(40, static_cast<uint8_t>(WhereY() + 1));
  Colour(2);
  DoorWrite(Lines(39));
  DoorGotoXY(x, y);
  Colour(10);
  // The listing starts over after its last page and draws the box again; a count left at 10 would
  // leave that box empty.
  DizLineCount = 0;
}

// Name and extension of a path, upper-cased, as the footer shows it.
PString FileNameOf(const PString& path) {
  int start = 0;
  for (int i = 0; i < path.Length(); i++)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = i + 1;
  // Copy counts from 1 while the indexes count from 0. For E:\FILES\small.zip start is 9, so the
  // copy begins at character 10; the dot is then at index 5, and the result is SMALL.ZIP. A name
  // without a dot gets one at its end.
  PString file = Copy(path, start + 1, path.Length() - start);
  int dot = -1;
  for (int i = 0; i < file.Length(); i++)
    if (file[i] == '.') dot = i;
  PString name = dot < 0 ? file : Copy(file, 1, dot);
  PString ext = dot < 0 ? PString() : Copy(file, dot + 2, file.Length() - dot - 1);
  return UpCase(name + "." + ext);
}

// Draws rules on rows 19, 21 and 23 with the total on row 22, and row 20 last, so the cursor ends
// at the prompt.
void Footer(const PString& name, int32_t size, const char* promptFirst, const char* promptSecond) {
  DoorGotoXY(1, 19);
  Colour(10);
  DoorClrEol();
  Rule();
  Colour(10);
  DoorGotoXY(1, 21);
  DoorClrEol();
  Rule();
  DoorClrEol();
  DoorGotoXY(1, 22);
  DoorWrite("Total Size ");
  Colour(15);
  DoorWrite("(");
  Colour(10);
  DoorWrite(PrintableName(name));
  Colour(15);
  DoorWrite(")");
  Colour(2);
  DoorWrite(" = ");
  DoorWrite(IntText(size));
  DoorWriteLn("bytes ");
  DoorGotoXY(1, 23);
  DoorClrEol();
  Rule();
  Colour(2);
  DoorGotoXY(1, 20);
  // The local window may have been written over while the caller's row still
  // holds the other level's longer prompt.
  DoorClrEol();
  DoorWrite(promptFirst);
  Colour(10);
  DoorWrite(promptSecond);
  DoorGotoXY(36, 20);
  Colour(2);
  Colour(14);
  DoorWrite("Enter ");
  Colour(2);
  DoorWrite("=");
  Colour(10);
  DoorWrite(" More files ");
  Colour(14);
  DoorWrite("  Q or X ");
  Colour(2);
  DoorWrite("=");
  Colour(10);
  DoorWriteLn(" EXIT");
  Colour(14);
  DoorGotoXY(18, 20);
}

void ReadInput(PString& input) {
  DoorGotoXY(19, 20);
  DoorReadLine(input, InputMax, true);
  input.Truncate(InputMax);
}

void ListLevel(BrowserLevel& level);

// The top level opens a picked archive one level down.
void OpenNestedArchive() {
  // Without a work directory there is nowhere to unpack to: the current
  // or the root directory must never take the archive's files.
  if (WorkDirectory.Empty()) return;
  DoorGotoXY(1, 22);
  Colour(12);
  DoorClrEol();
  DoorWrite("Un-Packing ..");
  Colour(2);
  WorkDirectoryInUse();
  UnpackNestedArchive(TopSelection);
  DoorGotoXY(1, 22);
  Colour(12);
  DoorClrEol();
  DoorGotoXY(1, 21);
  ListLevel(NestedLevel);
}

void ViewPicked(BrowserLevel& level) {
  Colour(10);
  DoorClrScr(2);
  if (level.Nested) Window(1, 1, 80, 23);
  DoorSession.StatusLineOn = false;
  ViewTextFile(DirectoryOf(level) + "\\" + level.Input);
  DoorSession.StatusLineOn = true;
  DoorClrScr(1);
  DoorStatusLineFull();
  DrawBanner();
  LevelFooter(level);
  if (!level.Nested) DoorGotoXY(18, 20);
}

void Prompt(BrowserLevel& level) {
  if (level.Nested) {
    level.Quit = false;
    level.Input = PString();
  }
  level.PromptCount++;
  level.RowCount = 1;
  if (level.PromptCount == 1) LevelFooter(level);
  ReadInput(level.Input);
  PString upper = UpCase(level.Input);
  // The top level opens the name as typed; the nested one upper-cased.
  if (level.Nested)
    level.Input = upper;
  else
    TopSelection = upper;
  if (IsQuitWord(upper)) {
    level.Quit = true;
    if (level.Nested) {
      DrawBanner();
      LevelFooter(TopLevel);
      DoorStatusLineFull();
    }
    return;
  }
  level.Input = Checked(DirectoryOf(level), level.Input);
  if (level.Input.Empty()) {
    // More files.
  } else if (Contains(upper, ".EXE") || Contains(upper, ".COM")) {
    Refuse();
  } else if (!level.Nested && IsNestedArchiveName(upper)) {
    OpenNestedArchive();
  } else {
    ViewPicked(level);
  }
  ClearListingRows();
}

// Passes over the level's directory, a prompt after each page and at the
// end of each pass, until the caller leaves the level.
void ListLevel(BrowserLevel& level) {
  if (level.Nested) {
    ClearListingRows();
    level.Quit = false;
  } else {
    NestedLevel.PromptCount = 0;
    DizLineCount = 0;
  }
  level.PromptCount = 0;
  level.Notice = UnpackNotice;
  UnpackNotice = PString();
  DrawBanner();
  const PString& directory = DirectoryOf(level);
  for (;;) {
    DoorGotoXY(1, 2);
    DoorClrEol();
    Colour(15);
    level.RowCount = -1;
    if (!level.Notice.Empty()) {
      // The row above the entries, counted as one of them.
      Colour(12);
      PString shown = PrintableName(level.Notice);
      // One row: the sysop's console has it whole.
      shown.Truncate(79);
      DoorWriteLn(shown);
      Colour(15);
      level.RowCount++;
    }
    if (!level.Nested) level.ArchiveSize = 0;
    SearchRec rec;
    uint16_t r = directory.Empty() ? 18 : DosFindFirst(directory + "\\*.*", AttrAnyFile, rec);
    while (r == 0 && !level.Quit) {
      level.RowCount++;
      if (rec.size != 0) {
        if (!level.Nested && Contains(UpCase(rec.name), ".DIZ")) DizBox();
        EntryLine(level, rec);
        if (!level.Nested) level.ArchiveSize = DirEntrySize(ViewFileName);
        // At 18 or beyond: an empty entry may have taken the 18th count, and
        // the page must still end above the footer.
        if (level.RowCount >= PageEntries) Prompt(level);
      }
      if (!level.Quit) r = DosFindNext(rec);
    }
    if (!level.Quit) Prompt(level);
    if (level.Quit) break;
  }
  if (level.Nested) {
    CleanWorkDirectory();
    LevelFooter(TopLevel);
  }
}
}  // namespace

PString PrintableName(const PString& name) { return Printable(name, '_'); }

void DrawBanner() {
  DoorGotoXY(1, 1);
  DoorClrEol();
  Colour(10);
  DoorWrite(Lines(22));
  Colour(2);
  DoorWrite(" Zipglass ");
  Colour(15);
  DoorWrite("1.0");
  Colour(2);
  DoorWrite(" by Keld Morvit ");
  Colour(2);
  DoorWriteLn(Lines(20));
}

void GetFileDate(const PString& path, PString& month, PString& day, PString& year) {
  // Set first, so a missing file, a failed open or a failed date query all show as zeros.
  month = "00";
  day = "00";
  year = "0000";
  if (!DirEntryExists(path)) return;
  uint16_t handle = 0;
  if (DosOpen(path, FileOpenMode, handle) != 0) return;
  uint16_t time = 0, date = 0;
  uint16_t r = DosGetFileTime(handle, time, date);
  DosClose(handle);
  if (r != 0) return;
  // A DOS date holds the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980
  // above them: 8369 is 16, 5 and 17, or 17 May 1996.
  month = IntText((date >> 5) & 15);
  day = IntText(date & 31);
  year = IntText(1980 + (date >> 9));
}

void LevelFooter(BrowserLevel& level) {
  if (!level.Nested) {
    Footer(FileNameOf(ViewFileName), level.ArchiveSize, "Filename ", "to View? ");
    return;
  }
  level.ArchiveSize = DirEntrySize(UnpackDirectory + "\\" + TopSelection);
  Footer(TopSelection, level.ArchiveSize, "Enter a ", "Filename");
}

void ListUnpackDirectory() { ListLevel(TopLevel); }

void ListWorkDirectory() { ListLevel(NestedLevel); }

void ResetBrowser() {
  TopLevel = FreshLevel(false);
  NestedLevel = FreshLevel(true);
  TopSelection = PString();
  DizLineCount = 0;
  UnpackNotice = PString();
}

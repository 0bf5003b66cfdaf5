// The top level of the archive browser: the listing, the FILE_ID.DIZ box, the
// footer, the page counts and what a typed name may reach.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/browser.h"
#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "browser_session.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {
const std::string Esc = "\x1b";
const std::string Line39(39, '\xC4');

// The browser's session, with files of given dates in the unpack directory.
struct Browser : BrowserSession {
  using BrowserSession::BrowserSession;
  void File(const std::string& name, const std::string& bytes, int year = 1995, int month = 3,
            int day = 7) {
    std::string path = unpack + "/" + name;
    WriteFile(path, bytes);
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    struct utimbuf times = {mktime(&t), mktime(&t)};
    utime(path.c_str(), &times);
  }
  int ListedRows() const {
    int n = 0;
    for (int row = 2; row <= 18; row++)
      if (ScreenRow(row).find("  (") != std::string::npos) n++;
    return n;
  }
};

std::string Padded(const std::string& s, size_t column) {
  return s + std::string(column - 1 - s.size(), ' ');
}
}  // namespace

TEST(BrowserListing, EntriesBoxFooterAndColours) {
  Browser b;
  b.File("README.TXT", "hello", 1995, 3, 7);
  std::string diz;
  for (int i = 1; i <= 12; i++)
    diz += "Line " + std::to_string(i) + (i == 2 ? std::string(50, 'w') : "") + "\r\n";
  b.File("FILE_ID.DIZ", diz, 2004, 11, 23);
  b.Answers({"q\r"});
  ListUnpackDirectory();
  EXPECT_TRUE(TopLevel.Quit);
  EXPECT_EQ(TopLevel.PromptCount, 1);

  EXPECT_EQ(ScreenRow(1),
            std::string(22, '\xC4') + " Zipglass 1.0 by Keld Morvit " + std::string(20, '\xC4'));
  // Find each entry's row: the order is the directory's.
  int readme = 0, dizRow = 0;
  for (int row = 2; row <= 18; row++) {
    if (ScreenRow(row).rfind("README.TXT", 0) == 0) readme = row;
    if (ScreenRow(row).rfind("FILE_ID.DIZ", 0) == 0) dizRow = row;
  }
  ASSERT_NE(readme, 0);
  ASSERT_NE(dizRow, 0);
  EXPECT_EQ(ScreenRow(readme).substr(0, 34),
            Padded(Padded("README.TXT", 15) + "  (5)", 25) + "  03-07-95");
  EXPECT_EQ(ScreenRow(dizRow).substr(0, 14), Padded("FILE_ID.DIZ", 15));
  EXPECT_EQ(ScreenRow(dizRow).substr(14, 20),
            "  (" + std::to_string(diz.size()) + ")     11-23-04");
  EXPECT_EQ(ScreenAttr(1, readme), 10);
  EXPECT_EQ(ScreenAttr(18, readme), 2);   // size
  EXPECT_EQ(ScreenAttr(27, readme), 13);  // month
  EXPECT_EQ(ScreenAttr(29, readme), 14);  // "-"

  // The box: rules on rows 3 and 14, ten lines cut to 40 characters.
  EXPECT_EQ(ScreenRow(3).substr(39), Line39);
  EXPECT_EQ(ScreenRow(4).substr(39), "Line 1");
  EXPECT_EQ(ScreenRow(5).substr(39), ("Line 2" + std::string(50, 'w')).substr(0, 40));
  EXPECT_EQ(ScreenRow(13).substr(39), "Line 10");
  EXPECT_EQ(ScreenRow(14).substr(39), Line39);
  EXPECT_EQ(ScreenAttr(40, 4), 10);
  EXPECT_EQ(ScreenAttr(40, 3), 2);

  std::string rule = std::string(79, '\xC4');
  EXPECT_EQ(ScreenRow(19), rule);
  EXPECT_EQ(ScreenRow(21), rule);
  EXPECT_EQ(ScreenRow(23), rule);
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 1234bytes");
  EXPECT_EQ(ScreenRow(20).substr(0, 18), "Filename to View? ");
  EXPECT_EQ(ScreenRow(20).substr(18),
            "q" + std::string(16, ' ') + "Enter = More files   Q or X = EXIT");
  EXPECT_EQ(ScreenAttr(36, 20), 14);
  EXPECT_EQ(ScreenAttr(1, 20), 2);
  EXPECT_EQ(ScreenAttr(10, 20), 10);

  // The caller gets the same screen: the prompt's bytes with its colours.
  EXPECT_NE(
      TestLine->out.find(Esc + "[20;36f" + Esc + "[0;32m" + Esc + "[1;33mEnter " + Esc + "[0;32m="),
      std::string::npos);
}

TEST(BrowserListing, EmptyDirectoryAndAMissingDizShowInOrder) {
  Browser b;
  b.Answers({"\r", "Q\r"});
  ListUnpackDirectory();
  EXPECT_EQ(TopLevel.PromptCount, 2);
  EXPECT_EQ(b.ListedRows(), 0);
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 0bytes");

  // A .DIZ entry without FILE_ID.DIZ beside it: an empty box, and the
  // listing goes on.
  Browser c;
  c.File("DESC.DIZ", "not shown\r\n");
  c.Answers({"Q\r"});
  ListUnpackDirectory();
  EXPECT_EQ(ScreenRow(3).substr(39), Line39);
  EXPECT_EQ(ScreenRow(4).substr(39), Line39);
  EXPECT_EQ(c.ListedRows(), 1);
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 1234bytes");
}

// How many entries the page shown at the last prompt holds, for the files
// in a subdirectory and the answers given.
TEST(BrowserListing, PageCounts) {
  struct Case {
    int files;
    std::vector<std::string> answers;
    int prompts;
    int rowsAtLast;
  } cases[] = {
      {16, {"Q\r"}, 1, 16},
      {16, {"\r", "Q\r"}, 2, 16},  // Enter lists the directory again
      {17, {"Q\r"}, 1, 17},
      {17, {"\r", "Q\r"}, 2, 0},         // the end of the pass: an empty page
      {17, {"\r", "\r", "Q\r"}, 3, 17},  // then the first page again
      {18, {"\r", "Q\r"}, 2, 1},         // the 18th alone
      {40, {"\r", "Q\r"}, 2, 17},
  };
  for (const Case& k : cases) {
    Browser b;
    for (int i = 0; i < k.files; i++) b.File("F" + std::to_string(i) + ".TXT", "x");
    b.Answers(k.answers);
    ListUnpackDirectory();
    EXPECT_EQ(TopLevel.PromptCount, k.prompts) << k.files << " files";
    EXPECT_EQ(b.ListedRows(), k.rowsAtLast)
        << k.files << " files, " << k.answers.size() << " answers";
    EXPECT_EQ(ScreenRow(19), std::string(79, '\xC4'));
  }
}

TEST(BrowserListing, AnEmptyFileAtTheEighteenthCountStillEndsThePageAboveTheFooter) {
  Browser b;
  for (int i = 0; i < 25; i++) b.File("F" + std::to_string(i) + ".TXT", "x");
  // Empty the entry that takes the 18th count ("." and ".." come first).
  SearchRec rec;
  ASSERT_EQ(DosFindFirst(PString(b.unpack + "\\*.*"), AttrAnyFile, rec), 0);
  for (int count = 0; count < 18; count++) ASSERT_EQ(DosFindNext(rec), 0);
  WriteFile(b.unpack + "/" + rec.name.Str(), "");
  b.Answers({"Q\r"});
  ListUnpackDirectory();
  EXPECT_EQ(b.ListedRows(), 17);
  EXPECT_EQ(TopLevel.PromptCount, 1);
  // Nothing ran on into the footer rows and scrolled the banner away.
  EXPECT_EQ(ScreenRow(1).substr(22, 14), " Zipglass 1.0 ");
  EXPECT_EQ(ScreenRow(19), std::string(79, '\xC4'));
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 1234bytes");
}

TEST(BrowserListing, TypedNames) {
  struct Case {
    const char* typed;
    const char* shows;  // on the screen after the answer, or "" for nothing new
    bool refused;
  } cases[] = {
      {"readme.txt", "hello there", false},
      {"PROG.EXE", "", true},
      {"tool.com", "", true},
      {"GONE.EXE", "", false},  // refused only when it exists
      {"QUITS", "", false},     // a name, not the quit word
      {"..\\SECRET.TXT", "", false},
      {"../SECRET.TXT", "", false},
      {"C:SECRET.TXT", "", false},
      {"*.TXT", "", false},  // a wildcard names no one file
      {"..", "", false},
  };
  for (const Case& k : cases) {
    Browser b;
    b.File("README.TXT", "hello there");
    b.File("PROG.EXE", "MZ");
    b.File("TOOL.COM", "xx");
    WriteFile(b.root + "/SECRET.TXT", "top secret");
    b.Answers({std::string(k.typed) + "\r", "\r", "Q\r"});
    ListUnpackDirectory();
    std::string out = TestLine->out;
    EXPECT_EQ(out.find("top secret"), std::string::npos) << k.typed;
    EXPECT_EQ(out.find("missing - please inform sysop"), std::string::npos) << k.typed;
    EXPECT_EQ(out.find("hello there") != std::string::npos, std::string(k.shows) == "hello there")
        << k.typed;
    bool refusal = out.find(Esc + "[22;45f" + Esc + "[31;1;5mNon-Viewable File Type, Nice try!" +
                            Esc + "[0m") != std::string::npos;
    EXPECT_EQ(refusal, k.refused) << k.typed;
    if (k.refused) {
      EXPECT_EQ(ScreenRow(22).substr(44), "Non-Viewable File Type, Nice try!");
    }
    EXPECT_TRUE(TopLevel.Quit);
  }
}

TEST(BrowserListing, ViewingRedrawsTheScreen) {
  Browser b;
  b.File("README.TXT", "hello there");
  b.Answers({"ReadMe.Txt\r", "\r", "\r", "x\r"});
  ListUnpackDirectory();
  EXPECT_EQ(TopLevel.PromptCount, 3);
  size_t text = TestLine->out.find("hello there");
  ASSERT_NE(text, std::string::npos);
  EXPECT_NE(TestLine->out.find("[End of File]", text), std::string::npos);
  EXPECT_EQ(ScreenRow(1).substr(22, 14), " Zipglass 1.0 ");
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 1234bytes");
  EXPECT_EQ(b.ListedRows(), 1);
}

TEST(BrowserListing, NamesAndDizTextFromTheArchiveCannotControlTheTerminal) {
  Browser b;
  b.File("A\x1b]0;OWNED\x07.TXT", "x");
  b.File("FILE_ID.DIZ", "Nice\x1b[2J\x1b]0;OWNED\x07\tbox\r\n");
  b.Answers({"Q\r"});
  ListUnpackDirectory();
  const std::string& out = TestLine->out;
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\t'), std::string::npos);
  EXPECT_EQ(out.find(Esc + "[2J"), std::string::npos);
  EXPECT_NE(out.find("A_]0;OWNED_.TXT"), std::string::npos);
  EXPECT_EQ(ScreenRow(4).substr(39), "Nice [2J ]0;OWNED  box");
}

TEST(BrowserListing, LocalSessionSendsNothingAndReadsTheKeyboard) {
  Browser b(false);
  b.File("README.TXT", "hello there");
  b.Answers({"\r", "Q\r"});
  ListUnpackDirectory();
  EXPECT_TRUE(TestLine->out.empty());
  EXPECT_EQ(TopLevel.PromptCount, 2);
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 1234bytes");
}

TEST(BrowserDate, FromTheFileStamp) {
  Browser b;
  b.File("OLD.TXT", "x", 1989, 12, 31);
  PString m, d, y;
  GetFileDate(PString(b.unpack + "\\OLD.TXT"), m, d, y);
  EXPECT_EQ(m.Str() + "/" + d.Str() + "/" + y.Str(), "12/31/1989");
  b.File("NEW.TXT", "x", 2001, 2, 3);
  GetFileDate(PString(b.unpack + "\\NEW.TXT"), m, d, y);
  EXPECT_EQ(m.Str() + "/" + d.Str() + "/" + y.Str(), "2/3/2001");
  GetFileDate(PString(b.unpack + "\\NONE.TXT"), m, d, y);
  EXPECT_EQ(m.Str() + "/" + d.Str() + "/" + y.Str(), "00/00/0000");
}

#include "host/dospath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class DosPathTest : public ::testing::Test {
 protected:
  std::string t_;      // temporary tree
  std::string saved_;  // working directory before the test

  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_ = cwd;
    std::string tmpl = (fs::temp_directory_path() / "dospathXXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    char real[PATH_MAX];
    ASSERT_NE(realpath(tmpl.c_str(), real), nullptr);
    t_ = real;
    for (const char* d : {"c/SBBS/NODE1", "c/DATA", "c/Data", "c/Files", "c/Real/Inner", "d/Sub"})
      fs::create_directories(t_ + "/" + d);
    std::ofstream(t_ + "/c/Files/readme.TXT") << "x";
    std::ofstream(t_ + "/c/Files/README.txt") << "y";
    std::ofstream(t_ + "/d/Sub/Game.dat") << "z";
    fs::create_directory_symlink(t_ + "/c/Real", t_ + "/c/Link");
    for (char l = 'A'; l <= 'Z'; ++l) unsetenv((std::string("ZIPGLASS_DRIVE_") + l).c_str());
    setenv("ZIPGLASS_DRIVE_C", (t_ + "/c/").c_str(), 1);
    setenv("ZIPGLASS_DRIVE_D", (t_ + "/d").c_str(), 1);
    ASSERT_EQ(chdir((t_ + "/c/SBBS/NODE1").c_str()), 0);
    DosPathReset();
  }

  void TearDown() override {
    EXPECT_EQ(chdir(saved_.c_str()), 0);
    for (char l = 'A'; l <= 'Z'; ++l) unsetenv((std::string("ZIPGLASS_DRIVE_") + l).c_str());
    DosPathReset();
    fs::remove_all(t_);
  }

  std::string Cwd() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
  }
  // A drive's current directory, or "error 15".
  static std::string Dir(char drive) {
    std::string dir = "unset";
    int r = DosCurrentDir(drive, dir);
    return r ? "error " + std::to_string(r) : dir;
  }
};

TEST_F(DosPathTest, ResolvesNamesWhateverTheirCase) {
  struct Case {
    const char* dos;
    int code;
    const char* host;  // below t_, when code is 0
  };
  const std::string tt = t_;
  const Case cases[] = {
      {"C:\\SBBS\\NODE1", 0, "/c/SBBS/NODE1"},
      {"c:/sbbs/node1/", 0, "/c/SBBS/NODE1"},
      {"C:\\sbbs\\\\Node1\\.", 0, "/c/SBBS/NODE1"},
      {"C:\\Data", 0, "/c/Data"},  // exact match wins
      {"C:\\data", 0, "/c/DATA"},  // else the first in byte order
      {"C:\\FILES\\readme.txt", 0, "/c/Files/README.txt"},
      {"C:\\FILES\\readme.TXT", 0, "/c/Files/readme.TXT"},
      {"C:\\SBBS  \\NODE1   ", 0, "/c/SBBS/NODE1"},         // trailing blanks dropped
      {"C:\\SBBS\\NewFile.Txt", 0, "/c/SBBS/NewFile.Txt"},  // created as written
      {"C:\\..\\..\\SBBS", 0, "/c/SBBS"},                   // never above the drive root
      {"C:\\SBBS\\NODE1\\..\\..\\FILES", 0, "/c/Files"},
      {"C:\\", 0, "/c"},
      {"C:", 0, "/c/SBBS/NODE1"},  // the drive's current directory
      {"C:..\\node1", 0, "/c/SBBS/NODE1"},
      {"\\files", 0, "/c/Files"},           // root of the current drive
      {"..\\..\\data\\x", 0, "/c/DATA/x"},  // against the host cwd
      {"newdir\\x", 3, nullptr},
      {"C:\\NOPE\\X.TXT", 3, nullptr},           // missing directory on the way
      {"C:\\FILES\\README.TXT\\X", 3, nullptr},  // a file is no directory
      {"C:\\LINK\\INNER", 3, nullptr},           // links are not followed
      {"C:\\Link\\Inner", 3, nullptr},           // ...also when spelt exactly
      {"C:\\link", 0, "/c/Link"},                // ...but can be named last
      {"C:\\Link", 0, "/c/Link"},
      {"D:\\SUB\\GAME.DAT", 0, "/d/Sub/Game.dat"},
      {"D:sub", 0, "/d/Sub"},
      {"Q:\\X", 15, nullptr},
      {"q:", 15, nullptr},
  };
  for (const auto& c : cases) {
    std::string host = "unchanged";
    EXPECT_EQ(ResolveDosPath(c.dos, host), c.code) << c.dos;
    if (c.code == 0) {
      EXPECT_EQ(host, tt + c.host) << c.dos;
    }
  }
}

TEST_F(DosPathTest, HostPathsResolveFromTheHostRoot) {
  std::string host;
  ASSERT_EQ(ResolveDosPath(t_ + "/c/sbbs/node1/../../files\\README.TXT", host), 0);
  EXPECT_EQ(host, t_ + "/c/Files/README.txt");
  // ".." may climb above a drive root here, but not above "/".
  ASSERT_EQ(ResolveDosPath("/../../" + t_.substr(1) + "/d", host), 0);
  EXPECT_EQ(host, t_ + "/d");
  EXPECT_EQ(ResolveDosPath(t_ + "/nope/x", host), 3);
}

TEST_F(DosPathTest, DrivesKeepTheirOwnDirectories) {
  EXPECT_EQ(DosCurrentDrive(), 'C');
  EXPECT_EQ(Dir(0), "SBBS\\NODE1");
  EXPECT_EQ(Dir('d'), "");

  EXPECT_EQ(DosChangeDir("D:\\sub"), 0);  // other drive: current drive stays
  EXPECT_EQ(DosCurrentDrive(), 'C');
  EXPECT_EQ(Cwd(), t_ + "/c/SBBS/NODE1");
  EXPECT_EQ(Dir('D'), "Sub");
  std::string host;
  ASSERT_EQ(ResolveDosPath("D:game.dat", host), 0);
  EXPECT_EQ(host, t_ + "/d/Sub/Game.dat");

  EXPECT_EQ(DosSetDrive('d'), 0);
  EXPECT_EQ(DosCurrentDrive(), 'D');
  EXPECT_EQ(Cwd(), t_ + "/d/Sub");
  EXPECT_EQ(Dir('C'), "SBBS\\NODE1");
  EXPECT_EQ(DosSetDrive('Q'), 15);
  EXPECT_EQ(DosSetDrive('C'), 0);
  EXPECT_EQ(Cwd(), t_ + "/c/SBBS/NODE1");

  EXPECT_EQ(DosChangeDir(".."), 0);
  EXPECT_EQ(Dir(0), "SBBS");
  EXPECT_EQ(DosChangeDir("\\"), 0);
  EXPECT_EQ(Dir(0), "");
  EXPECT_EQ(DosChangeDir(t_ + "/c/files"), 0);
  EXPECT_EQ(Dir(0), "Files");
}

TEST_F(DosPathTest, ChangeDirRefusesWhatIsNoDirectory) {
  for (const char* bad : {"C:\\NOPE", "C:\\LINK", "C:\\FILES\\README.TXT", "Q:\\", "NEW\\DIR"})
    EXPECT_EQ(DosChangeDir(bad), 3) << bad;
  EXPECT_EQ(Cwd(), t_ + "/c/SBBS/NODE1");
}

TEST_F(DosPathTest, HostToDosPicksTheLongestRoot) {
  setenv("ZIPGLASS_DRIVE_E", (t_ + "/c/SBBS").c_str(), 1);
  EXPECT_EQ(HostToDos(t_ + "/c/SBBS/NODE1/x.zip"), "E:\\NODE1\\x.zip");
  EXPECT_EQ(HostToDos(t_ + "/c/SBBSX"), "C:\\SBBSX");  // not a prefix by name
  EXPECT_EQ(HostToDos(t_ + "/c"), "C:\\");
  EXPECT_EQ(HostToDos("/etc/passwd"), "Z:\\etc\\passwd");  // the host root, as Wine has it
  EXPECT_EQ(HostToDos("../x"), "E:\\x");                   // relative to the host cwd
  setenv("ZIPGLASS_DRIVE_Z", (t_ + "/d").c_str(), 1);
  EXPECT_EQ(HostToDos("/etc/passwd"), "");
  EXPECT_EQ(DriveRoot('Z'), t_ + "/d");

  unsetenv("ZIPGLASS_DRIVE_Z");
  unsetenv("ZIPGLASS_DRIVE_C");
  unsetenv("ZIPGLASS_DRIVE_E");
  EXPECT_EQ(DriveRoot('C'), "/");
  EXPECT_EQ(DriveRoot('D'), t_ + "/d");
  EXPECT_EQ(DriveRoot('F'), "");
  EXPECT_EQ(DriveRoot('Z'), "");  // C: is the host root already
  EXPECT_EQ(HostToDos("/etc/passwd"), "C:\\etc\\passwd");
}

// A working directory outside C: reads back in its Z: form; where no drive
// holds it, it is refused rather than read as some drive's root.
TEST_F(DosPathTest, AWorkingDirectoryOutsideEveryMappedDrive) {
  fs::create_directories(t_ + "/elsewhere/Node2");
  ASSERT_EQ(chdir((t_ + "/elsewhere/Node2").c_str()), 0);
  DosPathReset();
  EXPECT_EQ(DosCurrentDrive(), 'Z');
  std::string dos = t_.substr(1) + "/elsewhere/Node2";
  std::replace(dos.begin(), dos.end(), '/', '\\');
  EXPECT_EQ(Dir(0), dos);
  EXPECT_EQ(DosChangeDir("..\\..\\c\\sbbs"), 0);
  EXPECT_EQ(DosCurrentDrive(), 'Z');
  EXPECT_EQ(Cwd(), t_ + "/c/SBBS");

  setenv("ZIPGLASS_DRIVE_Z", (t_ + "/d").c_str(), 1);
  ASSERT_EQ(chdir((t_ + "/elsewhere/Node2").c_str()), 0);
  DosPathReset();
  EXPECT_EQ(Dir(0), "error 15");
  std::string host;
  EXPECT_EQ(ResolveDosPath("C:x", host), 3);  // the current drive's directory, unknown
  EXPECT_EQ(ResolveDosPath("x", host), 0);
  EXPECT_EQ(host, t_ + "/elsewhere/Node2/x");
}

}  // namespace

// The PC's files on Linux: the drive map and path resolution of dospath.
#include "host/files.h"

#include "host/dospath.h"

namespace {
struct LinuxFiles : HostFiles {
  std::string DriveRoot(char letter) override { return ::DriveRoot(letter); }
  char CurrentDrive() override { return DosCurrentDrive(); }
  int SetDrive(char letter) override { return DosSetDrive(letter); }
  int CurrentDir(char drive, std::string& dir) override { return DosCurrentDir(drive, dir); }
  int ChangeDir(std::string_view dosPath) override { return DosChangeDir(dosPath); }
  std::string DosForm(const std::string& hostPath) override { return HostToDos(hostPath); }
  int Resolve(std::string_view dosPath, std::string& hostPath) override {
    return ResolveDosPath(dosPath, hostPath);
  }
  int ResolveOpen(std::string_view dosPath, int flags, std::string& hostPath, int& fd) override {
    return ResolveDosPathOpen(dosPath, flags, hostPath, fd);
  }
  void Forget() override { DosPathReset(); }
};
LinuxFiles linuxFiles;
}  // namespace

HostFiles* HostRealFiles() { return &linuxFiles; }

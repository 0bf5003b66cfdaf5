/*
 * Runs the door as a child process whose output goes to files, and reads them back once it has
 * ended. Wait relies on the pid and file name that Start stored.
 */
#include "remote_door.h"

#include <fcntl.h>
#include <unistd.h>

#include "fakes.h"

bool DoorRun::Start(const std::string& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env) {
  consoleFile = dir + "/console.out";
  pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child's own failures show up as exit codes in Wait: 120 when the directory cannot be
    // entered, 121 when the program cannot be started.
    if (chdir(dir.c_str()) != 0) _exit(120);
    int null = open("/dev/null", O_RDWR);
    int out = open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((consoleFile + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::string door = program.empty() ? std::string(ZG_BINARY_DIR) + "/zipglass" : program;
    std::vector<char*> argv{door.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(door.c_str(), argv.data());
    _exit(121);
  }
  return true;
}

int DoorRun::Wait(int seconds) {
  code = ExitCodeWithin(pid, seconds);
  screen = ReadFile(consoleFile);
  errors = ReadFile(consoleFile + ".err");
  return code;
}

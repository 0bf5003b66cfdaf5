// A door session at the archive browser, for the browser's tests.
#pragma once
#include <string>
#include <vector>

// The caller on the in-memory line (remote) or at the local keyboard, rows 1
// to 24, and a temporary root (removed with the session) holding the unpack
// directory UNPACK and the archive being viewed, demo.zip of 1234 bytes.
struct BrowserSession {
  std::string root, unpack, archive;
  bool remote;

  explicit BrowserSession(bool remoteCaller = true);
  ~BrowserSession();
  // From the caller, each answer arrives two seconds after the one before,
  // so the pager never takes an answer meant for a later prompt while it
  // writes; at the keyboard they are all typed ahead.
  void Answers(const std::vector<std::string>& answers);
};

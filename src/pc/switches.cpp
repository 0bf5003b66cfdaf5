/*
 * Looks up an environment setting among the allowed words and returns its index, or ends the
 * program with a message.
 */
#include "pc/switches.h"

#include <cstdio>
#include <string>

#include "pc/cpu.h"
#include "pc/hostif.h"
#include "pc/pstring.h"

int SwitchSetting(const char* name, std::initializer_list<const char*> words, int unset) {
  std::string v = HostVariable(name);
  if (v.empty()) return unset;
  int index = 0;
  for (const char* w : words) {
    // With the words "on" and "off", the value "OFF" returns 1.
    if (SameNoCase(v, w)) return index;
    index++;
  }
  std::string list;
  for (const char* w : words) list += (list.empty() ? "" : ", ") + std::string(w);
  std::string text = std::string(name) + ": unknown value \"" + v + "\" (" + list + ")\n";
  std::fputs(text.c_str(), stderr);
  Halt(1);
}

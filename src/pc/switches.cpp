#include "pc/switches.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/cpu.h"

int SwitchSetting(const char* name, std::initializer_list<const char*> words, int unset) {
  const char* v = std::getenv(name);
  if (!v || !*v) return unset;
  int index = 0;
  for (const char* w : words) {
    if (!strcasecmp(v, w)) return index;
    index++;
  }
  std::string list;
  for (const char* w : words) list += (list.empty() ? "" : ", ") + std::string(w);
  std::string text = std::string(name) + ": unknown value \"" + v + "\" (" + list + ")\n";
  std::fputs(text.c_str(), stderr);
  Halt(1);
}

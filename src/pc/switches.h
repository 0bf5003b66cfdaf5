// ZIPGLASS_* switches: environment settings that take one of a few words.
#pragma once
#include <initializer_list>

// Which of words the variable name holds, in any case ("Off" is off); unset
// when it is unset or empty. Any other value ends the program with a line
// on standard error naming the variable and the words it takes.
int SwitchSetting(const char* name, std::initializer_list<const char*> words, int unset);

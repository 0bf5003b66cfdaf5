// The two-level archive browser.
#pragma once
#include "pc/pstring.h"

void ListUnpackDirectory();
void ListWorkDirectory();
void ResetBrowser();

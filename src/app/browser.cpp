#include "app/browser.h"

void ListUnpackDirectory() {}
void ListWorkDirectory() {}
void ResetBrowser() {}

#include "app/pager.h"

void ViewTextFile(const PString&) {}

#include "app/unpack.h"

void UnpackArchive() {}
void UnpackNestedArchive(const PString&) {}

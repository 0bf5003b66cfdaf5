// Unpacking with the external archivers: the file named by /F into the unpack
// directory, and an archive picked in the listing into the work directory.
#pragma once
#include <string>

#include "pc/pstring.h"

// Unpacks ViewFileName into UnpackDirectory. Pages a text file and ends the
// program; ends it too (exit code 0) for a file type without an archiver
// and when the archiver cannot be started.
void UnpackArchive();
// Unpacks UnpackDirectory\name into WorkDirectory; ends the program as
// UnpackArchive does when it cannot.
void UnpackNestedArchive(const PString& name);
// Why the last unpack did not give the whole archive, as the archiver said
// it, for the caller; empty when it did. The browser takes it for the level
// it lists next.
extern PString UnpackNotice;

// The archiver command for archive (a DOS path) unpacked into dir; the ".ARC"
// rule looks at arcName (upper-cased here). False when no archiver takes
// the file. Path and tail are whole, however long the paths in them.
bool ChooseArchiverCommand(const PString& archive, const PString& arcName, const PString& dir,
                           std::string& programPath, std::string& commandTail);

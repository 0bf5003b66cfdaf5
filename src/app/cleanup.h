// Empties the unpack and work directories.
#pragma once

void CleanUnpackDirectory();
void CleanWorkDirectory();

// Takes the node's two directories for the session, before anything is
// unpacked. The work directory is held against other nodes that share it:
// a node that finds it held works in a subdirectory of its own, NODE<n>,
// and one that finds that held too ends the session with a message. What
// an end the door never saw (killed, power lost) left in them is deleted
// quietly, and from then on every end of the program empties, quietly,
// the directories it unpacked into and has not emptied yet.
void ClaimNodeDirectories();

// A nested archive is about to be unpacked into the work directory.
void WorkDirectoryInUse();

// The file in the work directory that holds it for one node.
extern const char WorkLockName[];

void ResetCleanup();

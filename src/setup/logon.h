// The local logon: with no board behind the door, the person at the local
// keyboard gives a name and gets a local test session.
#pragma once

void LocalLogon();

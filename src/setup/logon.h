// The local logon: a name asked at the local keyboard.
#pragma once

void LocalLogon();

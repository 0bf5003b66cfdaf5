// Fills the session record and brings the door up, once per run.
#pragma once
#include "pc/pstring.h"

void DoorStartup(const PString& configFileName);

// Asks the caller's terminal whether it speaks RIPscrip.
#pragma once

bool DetectRip();

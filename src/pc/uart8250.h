// The PC's serial cards: up to four 8250/16450 UARTs (no FIFO), COM1..COM4,
// each wired to the modem behind its COM port (pc/comline.h). The modem
// answers when DTR is raised; its DCD is the host line's carrier, its CTS
// says the host line can take more bytes now. The card answers on the port
// bus and runs on the PC's clock: a character takes its time to leave, and
// the modem and incoming bytes are looked at on emulated time.
#pragma once
#include <cstdint>

// Where COM com's card answers and which IRQ line it drives (its jumpers,
// part of the machine's set-up).
void UartCardPlace(int com, uint16_t base, uint8_t irq);
// Power-on: COM1..COM4 at 3F8h/4, 2F8h/3, 3E8h/4, 2E8h/3, registers cleared.
void UartCardsReset();

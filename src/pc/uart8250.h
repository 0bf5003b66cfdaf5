// The PC's serial cards: up to four 8250/16450 UARTs (no FIFO), COM1..COM4,
// each wired to the modem behind its COM port (pc/comline.h). The modem
// answers when DTR is raised; its DCD is the host line's carrier, its CTS
// says the host line can take more bytes now. Bytes written to THR go to the
// host line at once (none while the carrier is down); bytes from the host
// line enter RBR one at a time as the program reads them.
#pragma once
#include <cstdint>

// Where COM com's card answers and which IRQ line it drives (jumpers).
void UartCardPlace(int com, uint16_t base, uint8_t irq);
// The cards' registers; false when no card answers at port.
bool UartCardIn(uint16_t port, uint8_t& value);
bool UartCardOut(uint16_t port, uint8_t value);
// Looks at every modem now (the idle wait; time has passed).
void UartCardsPoll();
// Power-on: COM1..COM4 at 3F8h/4, 2F8h/3, 3E8h/4, 2E8h/3, registers cleared.
void UartCardsReset();

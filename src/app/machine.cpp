/*
 * Walks the configuration line by line, turning each line whose first word is PORT1 to PORT4 into
 * one UartCardPlace call and passing over the rest.
 */
#include "app/machine.h"

#include <string_view>

#include "pc/textfile.h"
#include "pc/uart8250.h"
#include "setup/config.h"
#include "setup/dropfile_common.h"

void SetUpMachine(const PString& fileName) {
  TextRec f;
  AssignText(f, fileName);
  if (ResetText(f) != 0) {
    AssignText(f, "exdx.ctl");
    if (ResetText(f) != 0) return;
  }
  while (!EofText(f)) {
    PString line;
    if (ReadLnText(f, line) != 0) break;
    PString key = ConfigWord(line, 1);
    if (ConfigWordCount(line) < 1 || key.Length() != 5 ||
        key.View().substr(0, 4) != std::string_view("PORT"))
      continue;
    int com = key[4] - '0';
    if (com < 1 || com > 4) continue;
    // The "$" prefix marks the second word as hexadecimal, Pascal style: "PORT2 2F8 3" gives com
    // 2, 0x2F8 and 3.
    UartCardPlace(com, static_cast<uint16_t>(ReadNumber("$" + ConfigWord(line, 2))),
                  static_cast<uint8_t>(ReadNumber(ConfigWord(line, 3))));
  }
  CloseText(f);
}

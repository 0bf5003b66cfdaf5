// One reader per drop-file format; ReadDropFile picks one by board type.
// Each reads DropFilePath and the session settings and fills the caller fields.
#pragma once

void ReadPcboard12();  // PCBOARD.SYS, PCBoard 12 record
void ReadPcboard15();  // PCBOARD.SYS, PCBoard 14 and 15 record
void ReadDorinfo();    // DORINFOn.DEF
void ReadInfoBbs();    // INFO.BBS
void ReadChainTxt();   // CHAIN.TXT
void ReadCallinfo();   // CALLINFO.BBS
void ReadDoorSys();    // DOOR.SYS
void ReadSfdoors();    // SFDOORS.DAT
void ReadJumper();     // JUMPER.DAT
void ReadTribbs();     // TRIBBS.SYS
void ReadDoor32();     // DOOR32.SYS

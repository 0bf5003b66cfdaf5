#pragma once
// Puts every global record of the door back to its start values; each
// module adds its own reset here.
void ResetDoorRecords();

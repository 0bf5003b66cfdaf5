#include "pc/ems.h"

#include <cstring>
#include <vector>

#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/switches.h"

namespace {
constexpr int PhysicalPages = 4;
constexpr int MaxHandles = 255;
// Serves both as the empty mark in a Mapping and as the logical page number with which a caller
// asks Map to clear a window.
constexpr uint16_t Unmapped = 0xFFFF;

struct Mapping {
  uint16_t handle = Unmapped, page = Unmapped;
};
struct Handle {
  bool open = false;
  std::vector<std::vector<uint8_t>> pages;
  bool mapSaved = false;
  Mapping saved[PhysicalPages];
};

// Indexed by handle number; a closed slot stays in place and is reused, so the other numbers never
// shift.
std::vector<Handle> handles;
Mapping frame[PhysicalPages];
// Sum of the page counts of the open handles. Allocate keeps it at or below EmsTotalPages, so
// EmsFreePages cannot wrap.
uint16_t allocated = 0;

// A page spans 16384 / 16 = 1024 paragraphs, so window 1 starts at segment D400h.
uint8_t* FramePage(int physical) {
  return MemAt(static_cast<uint16_t>(EmsFrameSegment + physical * (EmsPageBytes / 16)), 0);
}

// The frame is the PC's memory: what a program wrote there goes back into
// the logical page before another takes its place.
void WriteBack(int physical) {
  Mapping m = frame[physical];
  if (m.handle == Unmapped) return;
  std::memcpy(handles[m.handle].pages[m.page].data(), FramePage(physical), EmsPageBytes);
}

// Every page goes back first, so a logical page mapped a second time
// brings what was written through its first mapping.
void MapPage(int physical, Mapping m) {
  for (int p = 0; p < PhysicalPages; p++) WriteBack(p);
  frame[physical] = m;
  // Clearing a window copies nothing: the old bytes stay visible there but no longer belong to a
  // page.
  if (m.handle != Unmapped)
    std::memcpy(FramePage(physical), handles[m.handle].pages[m.page].data(), EmsPageBytes);
}

bool ValidHandle(uint16_t h) { return h < handles.size() && handles[h].open; }

uint8_t Allocate(uint16_t count, uint16_t& handle) {
  if (count > EmsTotalPages) return EmsTooManyTotal;
  if (count > EmsFreePages()) return EmsTooManyFree;
  uint16_t h = 1;  // handle 0 belongs to the operating system
  while (h < handles.size() && handles[h].open) h++;
  // Handles run from 1 to 254.
  if (h >= MaxHandles) return EmsNoHandles;
  if (h >= handles.size()) handles.resize(h + 1);
  handles[h] = Handle();
  handles[h].open = true;
  handles[h].pages.assign(count, std::vector<uint8_t>(EmsPageBytes, 0));
  allocated = static_cast<uint16_t>(allocated + count);
  handle = h;
  return EmsOk;
}

uint8_t Deallocate(uint16_t h) {
  if (!ValidHandle(h)) return EmsBadHandle;
  // Unmapped without writing back, since the contents go with the handle; a mapping left behind
  // would make WriteBack index pages that are gone.
  for (Mapping& m : frame)
    if (m.handle == h) m = Mapping();
  // Must precede the reset below, which empties the page list counted here.
  allocated = static_cast<uint16_t>(allocated - handles[h].pages.size());
  handles[h] = Handle();
  return EmsOk;
}

uint8_t Map(uint8_t physical, uint16_t logical, uint16_t h) {
  if (!ValidHandle(h)) return EmsBadHandle;
  if (physical >= PhysicalPages) return EmsBadPhysical;
  if (logical == Unmapped) {
    MapPage(physical, Mapping());
    return EmsOk;
  }
  if (logical >= handles[h].pages.size()) return EmsBadLogical;
  MapPage(physical, {h, logical});
  return EmsOk;
}

uint8_t SaveMap(uint16_t h) {
  if (!ValidHandle(h)) return EmsBadHandle;
  if (handles[h].mapSaved) return EmsMapSaved;
  // Saves which pages are mapped, not their bytes.
  std::memcpy(handles[h].saved, frame, sizeof frame);
  handles[h].mapSaved = true;
  return EmsOk;
}

uint8_t RestoreMap(uint16_t h) {
  if (!ValidHandle(h)) return EmsBadHandle;
  if (!handles[h].mapSaved) return EmsNoSavedMap;
  handles[h].mapSaved = false;
  for (int p = 0; p < PhysicalPages; p++) {
    Mapping m = handles[h].saved[p];
    // A page freed since the save is no longer there to map.
    if (m.handle != Unmapped && !ValidHandle(m.handle)) m = Mapping();
    MapPage(p, m);
  }
  return EmsOk;
}

void Int67(Regs& r) {
  uint8_t status = EmsOk;
  switch (r.ah()) {
    case 0x40:
      break;
    case 0x41:
      r.bx = EmsFrameSegment;
      break;
    case 0x42:
      r.bx = EmsFreePages();
      r.dx = EmsTotalPages;
      break;
    case 0x43: {
      uint16_t h = 0;
      status = Allocate(r.bx, h);
      // On failure DX keeps the caller's value.
      if (status == EmsOk) r.dx = h;
      break;
    }
    case 0x44:
      status = Map(r.al(), r.bx, r.dx);
      break;
    case 0x45:
      status = Deallocate(r.dx);
      break;
    case 0x46:
      r.setAl(0x40);
      break;  // LIM 4.0
    case 0x47:
      status = SaveMap(r.dx);
      break;
    case 0x48:
      status = RestoreMap(r.dx);
      break;
    default:
      status = EmsBadFunction;
      break;
  }
  r.setAh(status);
}
}  // namespace

uint16_t EmsFreePages() { return static_cast<uint16_t>(EmsTotalPages - allocated); }

void EmsReset() {
  handles.clear();
  for (Mapping& m : frame) m = Mapping();
  allocated = 0;
  bool off = SwitchSetting("ZIPGLASS_EMS", {"on", "off"}, 0) == 1;
  SetIntVec(0x67, off ? FarPtr() : PlaceHandler(Int67));
}

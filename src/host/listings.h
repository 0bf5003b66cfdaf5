// Directory listings in the order their entries were made, as FAT keeps
// them (pc/hostif.h's HostFiles listings), kept up to date with inotify.
#pragma once
#include <cstdint>
#include <string>

// The listing of the directory at dirPath (never through a link): the one
// kept for it, else read afresh. 0 when dirPath is no directory.
uint32_t ListingOpen(const std::string& dirPath);
// Whether the listing is still kept, after taking in what happened meanwhile.
bool ListingKept(uint32_t id);
// The first name placed after `after`, and its place; false when none is.
bool ListingNext(uint32_t id, uint64_t after, std::string& name, uint64_t& place);
// The place of name; 0 when it is not there.
uint64_t ListingPlaceOf(uint32_t id, const std::string& name);
// Forgets every listing.
void ListingsReset();

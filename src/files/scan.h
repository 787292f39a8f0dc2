#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Fills table (kFileTableSize bytes) with the names of the ordinary files that
// match the DOS mask, in directory order; at most 5000. Names keep the case the
// file system gives them.
void ScanDirectory(std::string_view mask, uint8_t* table, int16_t& count);

// The name stored in entry index (1-based).
std::string EntryName(const uint8_t* table, int index);

// The directory part of a mask ("art/" for "art/*.ans", "" for "*.ans"): a
// chosen name is opened there.
std::string MaskDirectory(std::string_view mask);

// DOS 8.3 wildcard matching, letters without regard to case; a directory part
// of the mask is passed over. A name that is not an 8.3 name never matches.
bool MatchesMask(std::string_view mask, std::string_view name);

}  // namespace qv

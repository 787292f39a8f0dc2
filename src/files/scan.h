#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Fills table (kFileTableSize bytes) with the DOS names of the ordinary files
// whose DOS names match the mask, in directory order; at most 5000. A name
// that is already a DOS name keeps the case the file system gives it; a long
// name is listed under its alias (files/dos_names.h).
//
// With folders Listed, the picker's entries also hold the folders it enters
// whatever the mask (the packs of a directory; inside a pack its folders, and
// ".." first to go back up), marked as folders; otherwise a pack is a file.
enum class FolderEntries : uint8_t { Omitted, Listed };
void ScanDirectory(std::string_view mask, uint8_t* table, int16_t& count,
                   FolderEntries folders = FolderEntries::Omitted);

// The same over the folder directory ("" or ending in '/', taken as it is)
// with the mask's file part alone.
void ScanFolder(const std::string& directory, std::string_view filePart, uint8_t* table,
                int16_t& count, FolderEntries folders);

// An entry's first byte holds its length and this mark of a folder.
constexpr uint8_t kFolderFlag = 0x80;
constexpr std::string_view kUpName = "..";

// Whether entry index (1-based) is a folder.
bool EntryIsFolder(const uint8_t* table, int index);

// The real name behind a DOS name of the directory ("art/", or "" for the
// current one): the name itself when a file of that name is there, else the
// long name whose alias it is; the DOS name again when neither is there.
std::string RealName(std::string_view directory, std::string_view dosName);

// The entry (1-based) of table under which the file realName of directory
// is listed; 0 when it is not among the count.
int FindEntry(const uint8_t* table, int count, std::string_view directory,
              std::string_view realName);

// The name stored in entry index (1-based).
std::string EntryName(const uint8_t* table, int index);

// The directory part of a mask ("art/" for "art/*.ans", "" for "*.ans"): a
// chosen name is opened there.
std::string MaskDirectory(std::string_view mask);

// DOS 8.3 wildcard matching, letters without regard to case; a directory part
// of the mask is passed over. A name that is not an 8.3 name never matches.
bool MatchesMask(std::string_view mask, std::string_view name);

}  // namespace qv

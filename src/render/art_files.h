// Which files of a folder are taken as art: by the end of their names. One
// table for the streams the display draws, so a new one is one line; the
// picture formats read at once (.bin, .xb, ...) come from their readers' list.
#pragma once

#include <string_view>

namespace qv {

// Compared without regard to case.
inline constexpr std::string_view kArtExtensions[] = {
    ".ans", ".asc", ".ice", ".cia", ".diz", ".nfo", ".txt", ".drk", ".lit", ".mem",
};

bool LooksLikeArt(std::string_view fileName);

}  // namespace qv

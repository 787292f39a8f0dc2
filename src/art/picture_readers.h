// One reader a format, each over the file's content alone (SAUCE taken off).
// Each fills the picture's cells, font and palette, or says why it cannot.
#pragma once

#include <string>
#include <string_view>

#include "art/picture.h"
#include "art/sauce.h"

namespace qv {

bool ReadBinaryText(std::string_view data, const Sauce* sauce, Picture& p, std::string& error);
bool ReadXBin(std::string_view data, Picture& p, std::string& error);
bool ReadArtWorx(std::string_view data, Picture& p, std::string& error);
bool ReadIceDraw(std::string_view data, Picture& p, std::string& error);
bool ReadPcBoard(std::string_view data, Picture& p, std::string& error);
bool ReadTundraDraw(std::string_view data, Picture& p, std::string& error);

}  // namespace qv

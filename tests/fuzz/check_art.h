// The SAUCE reader and the picture readers over arbitrary bytes: nothing is
// read outside the bytes given (each input sits in a heap block of its exact
// size), the cells match the picture's shape and stay within the budget the
// file's size allows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "art/picture.h"
#include "art/sauce.h"

namespace qv::fuzz {

inline const char* CheckSauce(const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::copy_n(data, size, copy.get());
  SauceRead r = ReadSauce(std::string_view(copy.get(), size));
  if (r.contentSize > size) return "the content is longer than the file";
  if (r.sauce) {
    if (size < kSauceSize) return "a record in fewer than 128 bytes";
    if (r.sauce->comments.size() > kSauceMaxComments) return "more comments than a record holds";
    (void)SauceJson(*r.sauce);
    (void)r.sauce->Caption();
  }
  return nullptr;
}

inline const char* CheckPicture(ArtFormat format, const uint8_t* data, size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::copy_n(data, size, copy.get());
  std::string_view bytes(copy.get(), size);
  SauceRead r = ReadSauce(bytes);
  Picture p;
  std::string error;
  if (!LoadPicture(bytes.substr(0, size_t(r.contentSize)), format, r.sauce ? &*r.sauce : nullptr,
                   p, error)) {
    return error.empty() ? "a failure without a message" : nullptr;
  }
  if (p.width <= 0 || p.rows <= 0) return "a picture without cells";
  if (p.cells.size() != size_t(p.width) * size_t(p.rows) * 2) return "cells and shape disagree";
  if (p.rows > kPictureMaxRows) return "more rows than kept";
  // Raw formats hold a cell in two bytes; the others stay in their budget,
  // give or take the last row.
  if (p.cells.size() / 2 > CellBudget(size) + size_t(p.width)) return "more cells than the budget";
  if (p.font && p.font->height > 32) return "a font taller than a VGA can show";
  return nullptr;
}

}  // namespace qv::fuzz

// Text runs and blank rows are where a picture's time goes: finding where a
// run ends and storing cells, sixteen bytes at a time where the processor
// has SSE2.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

// Which of the 16 bytes at p are one of Values, a bit each (bit 0 the
// first).
template <uint8_t... Values>
inline unsigned MatchMask16(const uint8_t* p) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_setzero_si128();
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(Values))))), ...);
  return unsigned(_mm_movemask_epi8(hit));
#else
  unsigned hit = 0;
  for (int i = 0; i < 16; ++i) hit |= unsigned(((p[i] == Values) || ...)) << i;
  return hit;
#endif
}

// Which of the 16 bytes at p are at most Limit, a bit each.
template <uint8_t Limit>
inline unsigned AtMostMask16(const uint8_t* p) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(char(Limit))), v)));
#else
  unsigned hit = 0;
  for (int i = 0; i < 16; ++i) hit |= unsigned(p[i] <= Limit) << i;
  return hit;
#endif
}

// Stores n characters with one attribute into cells (character, attribute).
inline void StoreCells(uint8_t* cells, const uint8_t* chars, int n, uint8_t attribute) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i attr = _mm_set1_epi8(char(attribute));
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i), _mm_unpacklo_epi8(v, attr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i + 16), _mm_unpackhi_epi8(v, attr));
  }
#endif
  for (; i < n; ++i) {
    cells[2 * i] = chars[i];
    cells[2 * i + 1] = attribute;
  }
}

// The same for fewer than 16 characters where 16 bytes may be read at chars
// and 32 at cells: one pass, the cells after the n kept as they are.
inline void StoreFewCells(uint8_t* cells, const uint8_t* chars, int n, uint8_t attribute) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars));
  const __m128i attr = _mm_set1_epi8(char(attribute));
  // The 2n bytes the cells take, as a mask read from where its ones end.
  alignas(16) static constexpr uint8_t kTakes[64] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t* take = kTakes + 32 - 2 * n;
  __m128i* out = reinterpret_cast<__m128i*>(cells);
  const __m128i lowTake = _mm_loadu_si128(reinterpret_cast<const __m128i*>(take));
  const __m128i highTake = _mm_loadu_si128(reinterpret_cast<const __m128i*>(take + 16));
  const __m128i low = _mm_or_si128(_mm_and_si128(lowTake, _mm_unpacklo_epi8(v, attr)),
                                   _mm_andnot_si128(lowTake, _mm_loadu_si128(out)));
  const __m128i high = _mm_or_si128(_mm_and_si128(highTake, _mm_unpackhi_epi8(v, attr)),
                                    _mm_andnot_si128(highTake, _mm_loadu_si128(out + 1)));
  _mm_storeu_si128(out, low);
  _mm_storeu_si128(out + 1, high);
#else
  StoreCells(cells, chars, n, attribute);
#endif
}

// Stores n cells of one character and attribute.
inline void FillCells(uint8_t* cells, int n, uint8_t ch, uint8_t attribute) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i pairs = _mm_set1_epi16(short(ch | attribute << 8));
  // A row of 80 is five passes of 16 cells.
  for (; i + 16 <= n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i), pairs);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i + 16), pairs);
  }
  for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + 2 * i), pairs);
#endif
  for (; i < n; ++i) {
    cells[2 * i] = ch;
    cells[2 * i + 1] = attribute;
  }
}

}  // namespace qv

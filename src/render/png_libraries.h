// libspng and ISA-L, loaded the first time a PNG is written or read: a run
// that makes none (--cap, --json, a sound) does not map them, and the zlib
// and libm behind libspng, at start. Used by the PNG writer and the
// thumbnailer alone.
#pragma once

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <spng.h>

namespace qv {

struct SpngApi {
  decltype(&::spng_ctx_new) ctx_new = nullptr;
  decltype(&::spng_ctx_free) ctx_free = nullptr;
  decltype(&::spng_set_option) set_option = nullptr;
  decltype(&::spng_set_ihdr) set_ihdr = nullptr;
  decltype(&::spng_encode_image) encode_image = nullptr;
  decltype(&::spng_get_png_buffer) get_png_buffer = nullptr;
  decltype(&::spng_set_png_buffer) set_png_buffer = nullptr;
  decltype(&::spng_get_ihdr) get_ihdr = nullptr;
  decltype(&::spng_get_plte) get_plte = nullptr;
  decltype(&::spng_get_text) get_text = nullptr;
  decltype(&::spng_decoded_image_size) decoded_image_size = nullptr;
  decltype(&::spng_decode_image) decode_image = nullptr;
  decltype(&::spng_strerror) strerror = nullptr;
};

struct IsalApi {
  decltype(&::isal_deflate_init) deflate_init = nullptr;
  decltype(&::isal_deflate) deflate = nullptr;
  decltype(&::isal_deflate_set_dict) deflate_set_dict = nullptr;
  decltype(&::isal_adler32) adler32 = nullptr;
  decltype(&::crc32_gzip_refl) crc32_gzip_refl = nullptr;
};

// Loaded once; a library that cannot be loaded, or lacks a function, throws
// PngError saying which.
const SpngApi& Spng();
const IsalApi& Isal();

}  // namespace qv

/*
 * Binds the two PNG libraries at run time, so callers reach their functions through tables of
 * pointers. Spng() and Isal() each name a library and list its symbols; Load opens it, looks them
 * up and returns the same table on later calls.
 */
#include "render/png_libraries.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "render/png_writer.h"

namespace qv {

namespace {

// Opens the library and fills the table with fill(get); the error of the
// first failure is kept and thrown on every call.
template <typename Api, typename Fill>
const Api& Load(const char* soname, Fill fill) {
  static std::string error;
  // Initialising a local static runs once even when threads race here, the others waiting for the
  // result; `error` is declared first because this lambda writes it.
  static const Api* api = [&]() -> const Api* {
    void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      // dlerror clears its message when read and may give null, so it is called once and tested.
      const char* why = dlerror();
      error = std::string("cannot load ") + soname + (why ? std::string(": ") + why : "");
      return nullptr;
    }
    static Api a;
    auto get = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
      // Later lookups still run, but only the first missing name is kept.
      if (f == nullptr && error.empty()) error = std::string(soname) + " has no " + name;
    };
    fill(a, get);
    // One missing function withholds the whole table.
    return error.empty() ? &a : nullptr;
  }();
  if (api == nullptr) throw PngError(error);
  return *api;
}

}  // namespace

const SpngApi& Spng() {
  // Each table type instantiates its own Load, so one library's failure leaves the other usable.
  return Load<SpngApi>(QV_SPNG_SONAME, [](SpngApi& a, auto get) {
    get(a.ctx_new, "spng_ctx_new");
    get(a.ctx_free, "spng_ctx_free");
    get(a.set_option, "spng_set_option");
    get(a.set_ihdr, "spng_set_ihdr");
    get(a.encode_image, "spng_encode_image");
    get(a.get_png_buffer, "spng_get_png_buffer");
    get(a.set_png_buffer, "spng_set_png_buffer");
    get(a.get_ihdr, "spng_get_ihdr");
    get(a.get_plte, "spng_get_plte");
    get(a.get_text, "spng_get_text");
    get(a.decoded_image_size, "spng_decoded_image_size");
    get(a.decode_image, "spng_decode_image");
    get(a.strerror, "spng_strerror");
  });
}

const IsalApi& Isal() {
  return Load<IsalApi>(QV_ISAL_SONAME, [](IsalApi& a, auto get) {
    get(a.deflate_init, "isal_deflate_init");
    get(a.deflate, "isal_deflate");
    get(a.deflate_set_dict, "isal_deflate_set_dict");
    get(a.adler32, "isal_adler32");
    get(a.crc32_gzip_refl, "crc32_gzip_refl");
  });
}

}  // namespace qv

// romfontc: draws the IBM ROM fonts from the installed TrueType files once,
// at build time, into a C++ source of constant tables, so that the programs
// carry the glyphs and need neither FreeType nor the font files to run.
//
//   romfontc FONT_DIR OUT.cpp
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/raster/rom_fonts.h"
#include "platform/raster/ttf/ttf_rom_fonts.h"

namespace {

// One table's arrays, named NAME...; returns the GlyphTable expression.
std::string Emit(std::ostream& out, const std::string& name, const qv::GlyphTable& t) {
  out << "constexpr uint16_t " << name << "Rows[] = {";
  std::span<const uint16_t> rows = t.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i % size_t(t.height) == 0) out << "\n   ";
    char hex[16];
    std::snprintf(hex, sizeof hex, " 0x%04X,", rows[i]);
    out << hex;
  }
  out << "\n};\nconstexpr uint32_t " << name << "Cp437[256] = {";
  for (size_t i = 0; i < 256; ++i) out << (i % 16 ? " " : "\n    ") << t.Cp437()[i] << ",";
  out << "\n};\nconstexpr CharGlyph " << name << "Unicode[] = {";
  size_t i = 0;
  for (const qv::CharGlyph& e : t.Unicode())
    out << (i++ % 8 ? " " : "\n    ") << "{0x" << std::hex << uint32_t(e.ch) << std::dec << ", "
        << e.glyph << "},";
  out << "\n};\n\n";
  std::ostringstream table;
  table << "GlyphTable(" << t.width << ", " << t.height << ", " << name << "Rows, " << name
        << "Cp437, " << name << "Unicode, " << t.Replacement() << ")";
  return table.str();
}

std::string EmitFonts(std::ostream& out, const std::string& prefix, const qv::RomFonts& f) {
  std::string vga = Emit(out, "k" + prefix + "Vga", f.vga);
  std::string bios = Emit(out, "k" + prefix + "Bios", f.bios);
  std::string mda = Emit(out, "k" + prefix + "Mda", f.mda);
  std::string ega = Emit(out, "k" + prefix + "Ega", f.ega);
  return "{" + vga + ",\n    " + bios + ",\n    " + mda + ",\n    " + ega + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: romfontc FONT_DIR OUT.cpp\n");
    return 2;
  }
  std::ostringstream out;
  std::string everything, cp437;
  try {
    out << "// Made by romfontc from the IBM ROM fonts (Px_IBM_*.ttf of the Ultimate\n"
           "// Oldschool PC Font Pack, CC BY-SA 4.0); not to be edited.\n"
           "#include \"platform/raster/rom_fonts.h\"\n\n"
           "namespace qv {\nnamespace {\n\n";
    everything = EmitFonts(out, "Every", qv::LoadRomFonts(argv[1], qv::FontCoverage::Everything));
    cp437 = EmitFonts(out, "Cp437", qv::LoadRomFonts(argv[1], qv::FontCoverage::Cp437));
  } catch (const qv::RomFontError& e) {
    std::fprintf(stderr, "romfontc: %s\n", e.what());
    return 1;
  }
  out << "constinit const RomFonts kEverything = " << everything << ";\n\n"
      << "constinit const RomFonts kCp437 = " << cp437 << ";\n\n"
      << "}  // namespace\n\n"
         "const RomFonts& BuiltInRomFonts(FontCoverage coverage) {\n"
         "  return coverage == FontCoverage::Cp437 ? kCp437 : kEverything;\n"
         "}\n\n}  // namespace qv\n";
  // Written whole or not at all: a failed run leaves no half table behind.
  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary);
    file << out.str();
    if (!file.flush()) {
      std::fprintf(stderr, "romfontc: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "romfontc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

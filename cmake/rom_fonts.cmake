# The IBM ROM fonts are drawn once, at build time, by the host tool romfontc
# (FreeType, the installed TrueType files of fonts-pc and fonts-pc-extra) into
# constant tables compiled into quixcore: the programs read no font file and
# load nothing when they start, and the package needs neither at run time.
set(QV_ROM_FONT_DIR /usr/share/fonts/pc CACHE PATH
  "Where the IBM ROM fonts' TrueType files are (Debian's fonts-pc and fonts-pc-extra)")
set(QV_ROM_FONT_FILES)
foreach(pair "Px_IBM_VGA8:fonts-pc" "Px_IBM_MDA:fonts-pc" "Px_IBM_EGA8:fonts-pc"
             "Px_IBM_BIOS:fonts-pc-extra")
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 package)
  set(file ${QV_ROM_FONT_DIR}/${name}.ttf)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The IBM ROM font ${file} is missing: the build draws the programs' "
      "fonts from it. Install the Debian package ${package} (scripts/install-deps.sh does), "
      "or give its folder with -DQV_ROM_FONT_DIR=...")
  endif()
  list(APPEND QV_ROM_FONT_FILES ${file})
endforeach()

add_executable(romfontc tools/romfontc.cpp src/platform/raster/rom_fonts.cpp
  src/platform/raster/ttf/ttf_rom_fonts.cpp src/platform/cp437.cpp)
target_include_directories(romfontc PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(romfontc PRIVATE PkgConfig::FREETYPE)

set(QV_ROM_FONT_TABLES ${CMAKE_BINARY_DIR}/gen/rom_font_tables.cpp)
add_custom_command(
  OUTPUT ${QV_ROM_FONT_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND romfontc ${QV_ROM_FONT_DIR} ${QV_ROM_FONT_TABLES}
  DEPENDS romfontc ${QV_ROM_FONT_FILES}
  COMMENT "Drawing the IBM ROM fonts into tables"
  VERBATIM)
target_sources(quixcore PRIVATE ${QV_ROM_FONT_TABLES})

# The tests hold the tables to what FreeType draws from the installed fonts.
if(TARGET quixview_tests)
  target_sources(quixview_tests PRIVATE src/platform/raster/ttf/ttf_rom_fonts.cpp)
  target_link_libraries(quixview_tests PRIVATE PkgConfig::FREETYPE)
endif()

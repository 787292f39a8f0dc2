# Installing beyond the two programs (man pages, the example gallery, the
# README) and the Debian package built from it with `make package`.
include(GNUInstallDirs)

# Man pages go in compressed, as Debian wants them; without gzip, as they are.
find_program(QV_GZIP gzip)
set(QV_MAN_PAGES quixview.1 quixrender.1)
set(QV_MAN_INSTALL)
foreach(page ${QV_MAN_PAGES})
  set(src ${CMAKE_SOURCE_DIR}/doc/${page})
  if(QV_GZIP)
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${QV_GZIP} -9 -n -c ${src} > ${out}
      DEPENDS ${src} VERBATIM)
    list(APPEND QV_MAN_INSTALL ${out})
  else()
    list(APPEND QV_MAN_INSTALL ${src})
  endif()
endforeach()
add_custom_target(manpages ALL DEPENDS ${QV_MAN_INSTALL})
install(FILES ${QV_MAN_INSTALL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(EXISTS ${CMAKE_SOURCE_DIR}/examples)
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quixview/examples
    FILES_MATCHING PATTERN "*.ans" PATTERN "*.ANS" PATTERN "*.cap" PATTERN "*.mod")
endif()
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The desktop's launcher opens the window; the icon is the project's own drawing.
install(FILES data/quixview.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/quixview.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# File managers' previews of the art.
install(FILES data/quixview.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
# The art's file types; the database is rebuilt at once by make install (not
# while a package is staged in DESTDIR: the package's scripts do it there).
install(FILES data/quixview-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME quixview.xml)
install(CODE "
  find_program(QV_UPDATE_MIME update-mime-database)
  if(QV_UPDATE_MIME AND \"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND \${QV_UPDATE_MIME} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\")
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quixview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quixview maintainers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quixview maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode viewer for ANSI art, with a menu shell")
# The summary above becomes its first line; CPack indents the body.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "quixview draws ANSI art files in a terminal the way the DOS-era viewer it
carries over did: character by character at an adjustable pace, with its
escape sequences, text modes and PC-speaker tunes. Around it are a
13-command main menu, a file picker, capture files, MOD music in the
background (through libxmp and SDL2), launching programs (DOS programs
through dosbox) and a shell, a screen saver, settings dialogs and help.
In a window of its own (quixview --window, or from the desktop's menu) it
shows the picture as the VGA did: the IBM ROM fonts in 9-dot cells, the
VGA's palette and blink, at whole-number scales.

quixrender draws an ANSI file the same way without a terminal and writes
the finished screen as a PNG picture as the VGA showed it, text or a
capture (also the whole of a picture taller than the screen), the tunes as
WAV, or the drawing as an asciinema recording; a folder of files renders
in one run on every core.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)
set(CPACK_STRIP_FILES ON)
# The IBM ROM fonts are compiled in (cmake/rom_fonts.cmake): no font package
# at run time, their licence beside the README.
install(FILES data/ROM-FONTS DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The libraries loaded when first needed (PNG writing, art packs), which
# dpkg-shlibdeps cannot see.
set(QV_LOADED_PACKAGES "libspng0, libisal2, libarchive13")

# The exact library packages and versions come from dpkg-shlibdeps where it
# is installed (dpkg-dev); elsewhere the Debian 12 names are declared.
find_program(QV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QV_LOADED_PACKAGES}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.35), libgcc-s1 (>= 3.0), libstdc++6 (>= 11), libsdl2-2.0-0 (>= 2.24.0), libxmp4 (>= 4.5.0), ${QV_LOADED_PACKAGES}")
endif()

# update-mime-database after installing and removing (shared-mime-info's own
# trigger does the same where it is installed).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/data/debian/postinst ${CMAKE_SOURCE_DIR}/data/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# quixview-vt, the children's terminal emulator in a process of its own: the
# few sources it needs and libvterm, nothing of the viewer's libraries. It
# is found beside the program that runs it (the build tree: the viewer and
# the tests) or in ../libexec/quixview from it (installed).
include(GNUInstallDirs)
add_executable(quixview-vt
  src/platform/child/emulator/main.cpp
  src/platform/child/emulator_core.cpp
  src/platform/child/child_protocol.cpp)
target_include_directories(quixview-vt PRIVATE src)
target_link_libraries(quixview-vt PRIVATE PkgConfig::VTERM)
install(TARGETS quixview-vt RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quixview)
foreach(user quixview quixview_tests)
  if(TARGET ${user})
    add_dependencies(${user} quixview-vt)
  endif()
endforeach()

# quixview-vt, the children's terminal emulator in a process of its own: the
# few sources it needs and libvterm, nothing of the viewer's libraries. It
# is found beside the program that runs it (the build tree: the viewer and
# the tests) or in ../libexec/quixview from it (installed).
include(GNUInstallDirs)
# The emulator with the protocol it speaks is a library of its own, linked by
# quixview-vt and by the tests that run it in process.
add_library(quixemulator STATIC
  src/platform/child/emulator_core.cpp
  src/platform/child/emulator_screen.cpp
  src/platform/child/child_protocol.cpp)
target_include_directories(quixemulator PUBLIC src PRIVATE ${VTERM_INCLUDE_DIRS})
target_link_libraries(quixemulator PRIVATE ${QV_VTERM_LIBS})
add_executable(quixview-vt src/platform/child/emulator/main.cpp)
target_link_libraries(quixview-vt PRIVATE quixemulator)
install(TARGETS quixview-vt RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quixview)
foreach(user quixview quixview_tests)
  if(TARGET ${user})
    add_dependencies(${user} quixview-vt)
  endif()
endforeach()

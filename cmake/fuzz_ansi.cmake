# libFuzzer target for the ANSI display (clang only, with -DQV_FUZZ=ON):
# the display, interpreter and music over arbitrary bytes on the headless host.
if(QV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  file(GLOB QV_ANSI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ansi/*.cpp)
  add_executable(fuzz_display tests/fuzz/fuzz_display.cpp ${QV_ANSI_SOURCES}
                 src/core/console.cpp src/core/machine.cpp src/core/mouse.cpp
                 src/platform/headless/headless_host.cpp)
  target_include_directories(fuzz_display PRIVATE src)
  target_compile_options(fuzz_display PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_display PRIVATE -fsanitize=fuzzer,address,undefined)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/display)
  add_custom_target(fuzz-display
    COMMAND fuzz_display -max_total_time=60 -max_len=65536 ${CMAKE_BINARY_DIR}/fuzz-corpus/display
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS fuzz_display)
endif()

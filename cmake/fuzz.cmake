# libFuzzer targets for every reader of outside input (clang only:
# cmake -DQV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++), and fuzz_targets, which
# builds them all; tests/fuzz/run_all.sh runs them. The program's library is
# instrumented for coverage and linked whole, so no target keeps a list of
# sources that goes stale when a file is added.
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(quixcore PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  target_compile_options(quixemulator PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  add_custom_target(fuzz_targets)
  foreach(name key_decoder display crunched capture mask read_line rate program_head dos_names
      terminal_report child_terminal child_canon child_answers sauce binarytext xbin artworx icedraw pcboard tundradraw pack)
    add_executable(fuzz_${name} tests/fuzz/fuzz_${name}.cpp)
    target_include_directories(fuzz_${name} PRIVATE src tests)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${name} PRIVATE quixcore quixemulator)
    add_dependencies(fuzz_targets fuzz_${name})
  endforeach()
endif()

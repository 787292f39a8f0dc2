# libFuzzer targets for the other readers of outside input (clang only, with
# -DQV_FUZZ=ON), and fuzz_targets, which builds every fuzz target there is.
# tests/fuzz/run_all.sh runs them.
if(QV_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QV_FUZZ_PC src/core/console.cpp src/core/machine.cpp src/core/mouse.cpp
      src/platform/headless/headless_host.cpp)
  add_custom_target(fuzz_targets)

  function(qv_add_fuzz_target name)
    add_executable(fuzz_${name} tests/fuzz/fuzz_${name}.cpp ${ARGN})
    target_include_directories(fuzz_${name} PRIVATE src tests)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(fuzz_targets fuzz_${name})
  endfunction()

  qv_add_fuzz_target(crunched src/screens/crunched.cpp)
  qv_add_fuzz_target(capture src/ansi/capture.cpp ${QV_FUZZ_PC})
  qv_add_fuzz_target(mask src/files/scan.cpp)
  qv_add_fuzz_target(read_line ${QV_FUZZ_PC})
  # The rate reader lives in the MOD dialog and the program head reader in
  # the launcher, which need the rest of the program; only their own file
  # is instrumented.
  qv_add_fuzz_target(rate src/services/mod_dialog.cpp)
  target_link_libraries(fuzz_rate PRIVATE quixcore)
  qv_add_fuzz_target(program_head src/core/launcher.cpp)
  target_link_libraries(fuzz_program_head PRIVATE quixcore)

  # The targets of the key decoder and the display have cmake files of their own.
  foreach(other fuzz_key_decoder fuzz_display)
    if(TARGET ${other})
      add_dependencies(fuzz_targets ${other})
    endif()
  endforeach()
endif()

# libFuzzer targets, with clang only: cmake -DQV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
if(QV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QV_FUZZ needs clang (libFuzzer)")
  endif()
  add_executable(fuzz_key_decoder tests/fuzz/fuzz_key_decoder.cpp
                 src/platform/terminal/key_decoder.cpp src/platform/cp437.cpp)
  target_include_directories(fuzz_key_decoder PRIVATE src)
  target_compile_options(fuzz_key_decoder PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_key_decoder PRIVATE -fsanitize=fuzzer,address,undefined)
  add_custom_target(fuzz-key-decoder
    COMMAND fuzz_key_decoder -max_total_time=60
            ${CMAKE_BINARY_DIR}/fuzz-corpus/key_decoder ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/key_decoder
    COMMAND ${CMAKE_COMMAND} -E echo "fuzzed 60 s"
    DEPENDS fuzz_key_decoder)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/key_decoder)
endif()

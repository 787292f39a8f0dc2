# The test module: generated at build time by a host tool, so tests and
# benchmarks play a module whose every byte is ours.
add_executable(make_test_mod tools/make_test_mod.cpp)

set(QV_TEST_MOD ${CMAKE_BINARY_DIR}/testdata/quixtune.mod)
add_custom_command(
  OUTPUT ${QV_TEST_MOD}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/testdata
  COMMAND make_test_mod ${QV_TEST_MOD}
  DEPENDS make_test_mod
  COMMENT "Generating the test module"
  VERBATIM)
add_custom_target(test_mod DEPENDS ${QV_TEST_MOD})

if(TARGET quixview_tests)
  add_dependencies(quixview_tests test_mod)
  target_compile_definitions(quixview_tests PRIVATE QV_TEST_MOD="${QV_TEST_MOD}")
endif()
if(TARGET bench_mod)
  add_dependencies(bench_mod test_mod)
  target_compile_definitions(bench_mod PRIVATE QV_TEST_MOD="${QV_TEST_MOD}")
endif()

# make_test_mod's output, kept as the gallery copy in examples/.
add_custom_target(example-mod
  COMMAND make_test_mod ${CMAKE_SOURCE_DIR}/examples/quixtune.mod
  DEPENDS make_test_mod)

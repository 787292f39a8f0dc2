# Tests that run the quixrender binary as scripts would.
if(NOT GTest_FOUND)
  return()
endif()
file(GLOB QV_QUIXRENDER_TESTS CONFIGURE_DEPENDS tests/cli/quixrender*_test.cpp)
add_executable(quixrender_tests ${QV_QUIXRENDER_TESTS})
target_link_libraries(quixrender_tests PRIVATE quixrenderlib GTest::gtest GTest::gtest_main util
  PkgConfig::SPNG ZLIB::ZLIB)
target_include_directories(quixrender_tests PRIVATE tests)
target_compile_definitions(quixrender_tests PRIVATE
  QV_QUIXRENDER="$<TARGET_FILE:quixrender>" QV_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus"
  QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(quixrender_tests quixrender)
gtest_discover_tests(quixrender_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

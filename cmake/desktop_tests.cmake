# The desktop's view of quixview: MIME types, the launcher, the thumbnailer.
add_test(NAME desktop.mime COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop/mime_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(desktop.mime PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

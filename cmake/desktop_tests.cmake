# The desktop's view of quixview: MIME types, the launcher, the thumbnailer.
add_test(NAME desktop.mime COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop/mime_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(desktop.mime PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
add_test(NAME desktop.thumbnailer
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop/thumbnail_test.sh $<TARGET_FILE:quixrender>
                 ${CMAKE_SOURCE_DIR})
set_tests_properties(desktop.thumbnailer PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)

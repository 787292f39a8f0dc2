# The window host: its own library, the only one that sees SDL's video.
file(GLOB QV_WINDOW_SOURCES CONFIGURE_DEPENDS src/platform/window/*.cpp)
add_library(quixwindow STATIC ${QV_WINDOW_SOURCES})
# Xlib itself for what SDL leaves to it: a server that does not answer, a
# connection lost.
target_link_libraries(quixwindow PUBLIC quixcore PRIVATE PkgConfig::SDL2 X11)
target_link_libraries(quixview PRIVATE quixwindow)
if(TARGET quixview_tests)
  target_link_libraries(quixview_tests PRIVATE quixwindow)
endif()

# A real window under a private Xvfb, driven with xdotool and compared pixel
# for pixel with the rasterizer's own frame of the same screen.
add_executable(window_check tests/window/window_check.cpp)
target_include_directories(window_check PRIVATE tests)
target_link_libraries(window_check PRIVATE quixwindow)
add_executable(x_close_window tests/window/x_close_window.cpp)
target_link_libraries(x_close_window PRIVATE X11)
foreach(case menu picture open_files ice mouse pointer resize small fullscreen_twice fullscreen_twice_renderer aspect
    ctrl_c close child close_child saver_child menu_renderer picture_renderer screen_1600x768
    screen_1280x1024 x_gone x_gone_child)
  add_test(NAME window.e2e.${case}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/window_test.sh $<TARGET_FILE:quixview>
                   $<TARGET_FILE:window_check> $<TARGET_FILE:x_close_window> ${CMAKE_SOURCE_DIR}
                   ${case})
  # One private X server at a time: a dozen started together turn clients
  # away ("x11 not available") on a busy machine.
  set_tests_properties(window.e2e.${case} PROPERTIES
                       LABELS window SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK xvfb)
endforeach()
if(TARGET bench_window)
  target_link_libraries(bench_window PRIVATE quixwindow)
endif()
# A display that is named but cannot be opened: a clear error, not a crash.
add_test(NAME window.no_such_display
         COMMAND sh -c "out=$(DISPLAY=:65531 \"$0\" --window </dev/null 2>&1); test $? -eq 1 && printf '%s' \"$out\" | grep -q 'no display for a window'"
                 $<TARGET_FILE:quixview>)
set_tests_properties(window.no_such_display PROPERTIES LABELS window TIMEOUT 30)
# A display that takes the connection and never answers: a clear error, not
# a wait for good.
add_test(NAME window.silent_display
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/window/silent_display_test.sh $<TARGET_FILE:quixview>)
set_tests_properties(window.silent_display PROPERTIES LABELS window TIMEOUT 60)

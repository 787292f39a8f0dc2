# The window host: its own library, the only one that sees SDL's video.
set(QV_WINDOW_SOURCES src/platform/window/key_map.cpp src/platform/window/scaling.cpp)
add_library(quixwindow STATIC ${QV_WINDOW_SOURCES})
target_link_libraries(quixwindow PUBLIC quixcore PRIVATE PkgConfig::SDL2)
if(TARGET quixview_tests)
  target_link_libraries(quixview_tests PRIVATE quixwindow)
endif()

# The interface screens are authored as text pictures in src/screens and compiled into
# crunched streams at build time by the host tool screenc.
add_executable(screenc tools/screenc.cpp src/screens/crunched.cpp src/platform/cp437.cpp)
target_include_directories(screenc PRIVATE ${CMAKE_SOURCE_DIR}/src)

file(GLOB QV_SCREEN_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/screens/*.scr ${CMAKE_SOURCE_DIR}/src/screens/*.layout
  ${CMAKE_SOURCE_DIR}/src/screens/*.pieces ${CMAKE_SOURCE_DIR}/src/screens/*.font)
set(QV_SCREENS_GEN ${CMAKE_BINARY_DIR}/gen)
add_custom_command(
  OUTPUT ${QV_SCREENS_GEN}/screens_data.cpp ${QV_SCREENS_GEN}/screens_authored.cpp
         ${QV_SCREENS_GEN}/screens_authored.h
  COMMAND screenc --out ${QV_SCREENS_GEN} ${QV_SCREEN_SOURCES}
  DEPENDS screenc ${QV_SCREEN_SOURCES}
  COMMENT "Compiling the interface screens"
  VERBATIM)
target_sources(quixcore PRIVATE ${QV_SCREENS_GEN}/screens_data.cpp
                                ${QV_SCREENS_GEN}/screens_authored.cpp)

# screenc --show prints every screen in colour, as the user will see it.
add_custom_target(show-screens
  COMMAND screenc --show ${QV_SCREEN_SOURCES}
  DEPENDS screenc
  USES_TERMINAL)

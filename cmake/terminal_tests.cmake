# End-to-end tests of the terminal host in tmux: every way out of the
# program must give the terminal back as it was.
add_executable(term_probe tests/terminal/term_probe.cpp)
target_link_libraries(term_probe PRIVATE quixcore)

foreach(way return exit0 exit1 ctrl_c fatal terminate segv sigterm sighup sigint sigquit child child_hangup
    suspend keys resize)
  add_test(NAME terminal.restore.${way}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/terminal/restore_test.sh
                   $<TARGET_FILE:term_probe> ${way})
  set_tests_properties(terminal.restore.${way} PROPERTIES
                       LABELS terminal SKIP_RETURN_CODE 77 TIMEOUT 60)
endforeach()

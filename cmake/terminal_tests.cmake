# End-to-end tests of the terminal host in tmux: every way out of the
# program must give the terminal back as it was.
add_executable(term_probe tests/terminal/term_probe.cpp)
target_link_libraries(term_probe PRIVATE quixcore)

foreach(way return exit0 exit1 ctrl_c fatal terminate segv sigterm sighup sigint sigquit child child_hangup child_hangup_group child_then_hangup
    child_end_TERM child_end_INT child_end_QUIT child_end_USR1 child_end_ALRM child_end_SEGV
    child_end_KILL
    suspend keys resize mouse_off child_mouse tty_gone tty_gone_child
    sig_USR1 sig_USR2 sig_ALRM sig_VTALRM sig_PROF sig_XCPU sig_TRAP sig_BUS sig_FPE sig_ILL
    sig_SYS sig_IO sig_ABRT sig_STKFLT sig_PWR sig_RTMIN sig_RTMAX sigpipe sigxfsz)
  add_test(NAME terminal.restore.${way}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/terminal/restore_test.sh
                   $<TARGET_FILE:term_probe> ${way})
  set_tests_properties(terminal.restore.${way} PROPERTIES
                       LABELS terminal SKIP_RETURN_CODE 77 TIMEOUT 60)
endforeach()

# The VGA's pixels in a real xterm (sixel, -ti vt340) under a private Xvfb:
# the screenshot must hold quixrender's picture of the same file.
add_executable(pixel_shot_check tests/terminal/pixel_shot_check.cpp)
target_link_libraries(pixel_shot_check PRIVATE PkgConfig::SPNG)
add_test(NAME terminal.xterm_sixel
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/terminal/xterm_sixel.sh $<TARGET_FILE:quixview>
                 $<TARGET_FILE:quixrender> $<TARGET_FILE:pixel_shot_check> ${CMAKE_SOURCE_DIR})
set_tests_properties(terminal.xterm_sixel PROPERTIES
                     LABELS terminal SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK xvfb)

# The small images of a changing screen in real terminals: the last frame
# of a menu's animation, every pixel, in kitty (images kept and placed
# again) and in xterm's sixel.
add_executable(pixel_animation tests/terminal/pixel_animation.cpp)
target_link_libraries(pixel_animation PRIVATE quixcore)
foreach(terminal kitty xterm)
  add_test(NAME terminal.pixel_animation_${terminal}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/terminal/pixel_animation.sh ${terminal}
                   $<TARGET_FILE:pixel_animation> $<TARGET_FILE:pixel_shot_check> ${CMAKE_SOURCE_DIR})
  set_tests_properties(terminal.pixel_animation_${terminal} PROPERTIES
                       LABELS terminal SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK xvfb)
endforeach()

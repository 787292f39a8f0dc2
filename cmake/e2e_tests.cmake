# The real quixview in tmux, driven as a user would.
foreach(case menu display_capture launcher settings saver tour ctrl_c runtime_error long_names
    tune_cut file_size_limit audio_file_size_limit shell_saver open_files)
  add_test(NAME terminal.e2e.${case}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/terminal/e2e.sh $<TARGET_FILE:quixview>
                   ${CMAKE_SOURCE_DIR} ${case})
  set_tests_properties(terminal.e2e.${case} PROPERTIES
                       LABELS terminal SKIP_RETURN_CODE 77 TIMEOUT 180)
endforeach()

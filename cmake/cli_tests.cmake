# quixview's command line: it reads no arguments but --help and --version.
add_test(NAME cli.quixview.version COMMAND quixview --version)
set_tests_properties(cli.quixview.version PROPERTIES PASS_REGULAR_EXPRESSION "^quixview 3\\.50")
add_test(NAME cli.quixview.help COMMAND quixview --help)
set_tests_properties(cli.quixview.help PROPERTIES PASS_REGULAR_EXPRESSION "usage: quixview")
foreach(args "--bogus" "file.ans" "--help;extra")
  string(REPLACE ";" "_" name "${args}")
  add_test(NAME cli.quixview.usage_error.${name}
           COMMAND sh -c "\"$0\" \"$@\" 2>/dev/null; test $? -eq 2" $<TARGET_FILE:quixview> ${args})
endforeach()

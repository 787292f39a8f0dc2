# quixview's command line: [--window | --terminal] [--aspect] [DIR | FILE...], --help, --version.
# Each answer is checked by its exit status ($1) and by a text ($2) on
# standard output when the status is 0, on standard error otherwise: a
# wrong argument must be named there.
set(QV_CLI_CHECK [[
qv=$0 status=$1 text=$2
shift 2
if [ "$status" = 0 ]; then out=$("$qv" "$@" 2>/dev/null); else out=$("$qv" "$@" 2>&1 >/dev/null); fi
got=$?
[ "$got" = "$status" ] || { echo "exit status $got, expected $status"; exit 1; }
printf '%s\n' "$out" | grep -qF -- "$text" || { echo "no \"$text\" in: $out"; exit 1; }
]])
foreach(case "version|0|quixview 3.50|--version" "help|0|usage: quixview|--help"
        "usage_error.--bogus|2|--bogus|--bogus" "usage_error.file.ans|2|file.ans|file.ans"
        "usage_error.--help_extra|2|usage: quixview|--help;extra"
        "usage_error.--help_extra_named|2|'extra'|--help;extra"
        "usage_error.extra_--help_named|2|'extra'|extra;--help"
        "usage_error.two_directories|2|'.' is a directory|.;.."
        "usage_error.file_and_directory|2|'.' is a directory|${CMAKE_SOURCE_DIR}/examples/blink.ans;."
        "usage_error.second_file_missing|2|second.ans: No such file|${CMAKE_SOURCE_DIR}/examples/blink.ans;second.ans"
        "usage_error.both_hosts|2|'--terminal'|--window;--terminal"
        "usage_error.no_such_directory|2|no-such-dir: No such file|no-such-dir"
        "usage_error.not_a_regular_file|2|/dev/null: not a regular file|/dev/null"
        "help.options|0|--window|--help" "help.keys|0|Alt+Enter|--help"
        "help.manual|0|man quixview|--help")
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields name status text)
  add_test(NAME cli.quixview.${name}
           COMMAND sh -c "${QV_CLI_CHECK}" $<TARGET_FILE:quixview> ${status} ${text} ${fields})
endforeach()
# Neither a terminal on standard input nor a display: a clear error, no host.
add_test(NAME cli.quixview.no_terminal_no_display
         COMMAND sh -c "out=$(env -u DISPLAY -u WAYLAND_DISPLAY \"$0\" </dev/null 2>&1); test $? -eq 1 && printf '%s' \"$out\" | grep -q 'no display'"
                 $<TARGET_FILE:quixview>)
# What quixrender loads for each kind of run.
add_test(NAME cli.quixrender.loaded_libraries
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/loaded_libraries.sh $<TARGET_FILE:quixrender> ${CMAKE_SOURCE_DIR})
set_tests_properties(cli.quixrender.loaded_libraries PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)

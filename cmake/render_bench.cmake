# The PNG benchmark renders through quixrender's batch code and, beside it,
# through libansilove (a benchmark peer, installed by make bench; it has no
# pkg-config file).
if(TARGET bench_render)
  target_link_libraries(bench_render PRIVATE quixrenderlib)
  find_library(ANSILOVE_LIBRARY ansilove)
  if(ANSILOVE_LIBRARY)
    target_link_libraries(bench_render PRIVATE ${ANSILOVE_LIBRARY})
    target_compile_definitions(bench_render PRIVATE QV_HAVE_ANSILOVE=1)
  endif()
endif()
# The desktop benchmark makes thumbnails in process and runs quixrender as a
# file manager does.
if(TARGET bench_desktop)
  target_link_libraries(bench_desktop PRIVATE quixrenderlib)
  target_compile_definitions(bench_desktop PRIVATE QV_QUIXRENDER="$<TARGET_FILE:quixrender>")
  add_dependencies(bench_desktop quixrender)
endif()
# The file system's part of a batch run alone (bench/render_jobs.sh runs it).
if(TARGET benchmarks)
  add_executable(dir_floor EXCLUDE_FROM_ALL bench/peers/dir_floor.cpp)
  target_link_libraries(dir_floor PRIVATE Threads::Threads)
  add_dependencies(benchmarks dir_floor)
endif()

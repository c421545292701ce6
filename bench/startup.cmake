zorvane_bench(bench_startup ${CMAKE_CURRENT_SOURCE_DIR}/startup.cpp LIBS zorvane_app zorvane_gui zorvane_browser)
# The default skin comes from the build's content container, as the program reads it.
add_dependencies(bench_startup zorvane_content)

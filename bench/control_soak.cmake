zorvane_bench(bench_control_soak ${CMAKE_CURRENT_SOURCE_DIR}/control_soak.cpp LIBS zorvane_app zorvane_gui zorvane_browser)
# The whole program (--program) reads the default skin from the build's content container.
add_dependencies(bench_control_soak zorvane_content)

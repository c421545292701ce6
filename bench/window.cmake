zorvane_bench(bench_window ${CMAKE_CURRENT_SOURCE_DIR}/window.cpp LIBS zorvane_app zorvane_gui zorvane_browser)
# The clicks go through the X server as a mouse's do, and the screen is read back from it.
find_package(X11 REQUIRED)
target_sources(bench_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/ScreenClicker.cpp)
target_link_libraries(bench_window PRIVATE X11::X11 X11::Xtst)
# The default skin comes from the build's content container, as the program reads it.
add_dependencies(bench_window zorvane_content)

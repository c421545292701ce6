zorvane_bench(bench_effect_units ${CMAKE_CURRENT_SOURCE_DIR}/effect_units.cpp LIBS zorvane_engine)

# Four decks through the program's output path into a PulseAudio server of its own, its
# sink's monitor searched for holes; skips with a message where PulseAudio is missing.
zorvane_bench(bench_sound_server_output ${CMAKE_CURRENT_SOURCE_DIR}/sound_server_output.cpp
    LIBS zorvane_devices zorvane_engine zorvane_platform_coreaudio)

# JUCE 7 from Debian's juce-modules-source, built once as one static library
# holding only the modules we use. Built only when something links it.
find_package(JUCE CONFIG REQUIRED)

add_library(zorvane_juce STATIC EXCLUDE_FROM_ALL)
target_link_libraries(zorvane_juce PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_audio_basics juce::juce_audio_formats)
set(ZORVANE_JUCE_DEFINES
    JUCE_USE_CURL=0 JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0 JUCE_USE_WINDOWS_MEDIA_FORMAT=0 JUCE_WEB_BROWSER=0
    JUCE_STANDALONE_APPLICATION=0 JUCE_MODULE_AVAILABLE_juce_gui_basics=0
    JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
target_compile_definitions(zorvane_juce PUBLIC ${ZORVANE_JUCE_DEFINES})
target_compile_options(zorvane_juce PRIVATE -w)
# Consumers include <juce_core/juce_core.h> and friends.
get_target_property(_juce_core_inc juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(zorvane_juce SYSTEM PUBLIC ${_juce_core_inc})
target_link_libraries(zorvane_juce PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

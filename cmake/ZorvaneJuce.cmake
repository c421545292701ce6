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

# JUCE's graphics and GUI classes, for the few JUCE interfaces that live there
# (tooltip clients, alert windows). The program's windows are Qt's and JUCE's
# message loop never runs, so nothing here opens a display by itself. Built
# from the two modules' own sources on top of zorvane_juce, so the core modules
# are compiled once. X11 extensions are loaded by JUCE at run time; their
# optional headers are not needed and stay off.
add_library(zorvane_juce_gui STATIC EXCLUDE_FROM_ALL
    ${_juce_core_inc}/juce_graphics/juce_graphics.cpp
    ${_juce_core_inc}/juce_gui_basics/juce_gui_basics.cpp)
# Debian's JUCE decodes images with the system's libpng and libjpeg.
pkg_check_modules(ZORVANE_JUCE_IMAGES REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(zorvane_juce_gui PUBLIC zorvane_juce
    PRIVATE juce::pkgconfig_juce_graphics_LINUX_DEPS PkgConfig::ZORVANE_JUCE_IMAGES)
target_compile_definitions(zorvane_juce_gui PRIVATE
    JUCE_MODULE_AVAILABLE_juce_core=1 JUCE_MODULE_AVAILABLE_juce_events=1
    JUCE_MODULE_AVAILABLE_juce_data_structures=1 JUCE_MODULE_AVAILABLE_juce_graphics=1
    JUCE_USE_XRANDR=0 JUCE_USE_XINERAMA=0 JUCE_USE_XSHM=0 JUCE_USE_XRENDER=0 JUCE_USE_XCURSOR=0
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
target_compile_options(zorvane_juce_gui PRIVATE -w)
set_target_properties(zorvane_juce_gui PROPERTIES AUTOMOC OFF)

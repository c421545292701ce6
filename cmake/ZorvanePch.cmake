# Precompiled headers for the third-party headers that translation units parse
# again and again (the standard library, Qt, JUCE, GoogleTest).
#
# A precompiled header only serves compiles with the compile definitions it was
# made with (GCC falls back to parsing, with an "invalid PCH" warning; clang
# refuses), and ours come from the libraries a target links. So there is one donor
# target per set of definitions (and of headers in common), linking what its users
# link; a target names its donor (zorvane_library(... PCH <donor>),
# zorvane_tests(... PCH <donor>)) and reuses the donor's header. A target that links
# another Qt module than its donor, or another JUCE module set, needs another donor.
#
# The header comes before anything else in each file of its users, so our own
# headers never go in (an edit to one would rebuild every user, and some depend on
# what comes before them), nor anything configured by macros a file defines first
# (JUCE's module configuration comes from the command line here). Qt's keywords
# (slots, signals, emit, foreach) are macros in every file of a user of Qt Core's
# headers, and not names to give to variables there. A header earns its place when
# most users include it and parsing it costs more than loading its part of the
# precompiled file: Boost's threads, for one, cost the files that do not use them
# more than they save the others.

option(ZORVANE_PCH "Precompile the third-party headers" ON)

# Standard headers of (nearly) every translation unit.
set(ZORVANE_PCH_STD
    <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
    <cstring> <functional> <limits> <list> <map> <memory> <mutex> <set> <string> <thread>
    <utility> <vector>)
# Qt Core classes of most translation units.
set(ZORVANE_PCH_QTCORE
    <QtCore/QByteArray> <QtCore/QDebug> <QtCore/QList> <QtCore/QObject> <QtCore/QString>
    <QtCore/QStringList> <QtCore/QThread>)
# Qt Gui classes of the painting code.
set(ZORVANE_PCH_QTGUI
    <QtGui/QBrush> <QtGui/QColor> <QtGui/QFont> <QtGui/QGradient> <QtGui/QImage>
    <QtGui/QPainter> <QtGui/QPainterPath> <QtGui/QPen> <QtGui/QTransform>)
set(ZORVANE_PCH_GTEST <gtest/gtest.h>)

# zorvane_pch_donor(<name> LIBS <targets...> HEADERS <headers...>)
# A target that only makes the precompiled header of HEADERS, with the compile
# definitions LIBS bring.
function(zorvane_pch_donor name)
    cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
    if(NOT ZORVANE_PCH)
        return()
    endif()
    set(src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Nothing: ${name} only makes its precompiled header.\n")
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${src})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zorvane_warnings)
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# zorvane_use_pch(<target> <donor>)
function(zorvane_use_pch target donor)
    if(ZORVANE_PCH)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
endfunction()

# Donors for the libraries; those for the tests are in tests/CMakeLists.txt.
# The definitions of Qt Core and Xml, JUCE's core and Boost: foundation, devices and
# controllers, which seldom use JUCE...
set(ZORVANE_PCH_CORE_LIBS zorvane_juce Qt5::Core Qt5::Xml Boost::thread Boost::system Boost::date_time)
zorvane_pch_donor(zorvane_pch_core LIBS ${ZORVANE_PCH_CORE_LIBS} HEADERS ${ZORVANE_PCH_STD} ${ZORVANE_PCH_QTCORE})
# ... and audiofiles and engine, with JUCE's core too.
zorvane_pch_donor(zorvane_pch_audio LIBS ${ZORVANE_PCH_CORE_LIBS}
    HEADERS ${ZORVANE_PCH_STD} ${ZORVANE_PCH_QTCORE} <juce_core/juce_core.h>)
# Qt Gui: the SVG renderers.
zorvane_pch_donor(zorvane_pch_gui LIBS Qt5::Gui HEADERS ${ZORVANE_PCH_STD} ${ZORVANE_PCH_QTCORE} ${ZORVANE_PCH_QTGUI})

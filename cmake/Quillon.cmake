# --- How fast the tree builds ----------------------------------------------
# A cold build on a two-core machine is the case to keep short (CI); each
# setting below was measured on one compile unit or one link.

# Compiler cache: paths under the clone are hashed relative to it and the
# build folder's own path not at all, so a fresh clone in another folder
# reuses what an earlier clone compiled. The cache stays where ccache keeps
# it, in the user's home (~/.cache/ccache). The sloppiness lets it cache
# units that use a precompiled header.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(quillon_ccache env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${quillon_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${quillon_ccache})
endif()

# Linker: mold, else lld, link a test program four to five times faster than
# the default linker, which stays the fall-back.
include(CheckLinkerFlag)
foreach(linker mold lld)
  check_linker_flag(CXX -fuse-ld=${linker} QUILLON_HAS_LINKER_${linker})
  if(QUILLON_HAS_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()

# Debug information: line tables and function names (-g1) are what reading a
# crash dump's backtrace needs; full -g in every unit costs a third more
# compile time and larger links. A Debug build keeps full -g.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

# Every unit is threaded: -pthread everywhere keeps the macros it sets the
# same in every unit, which a shared precompiled header needs.
add_compile_options(-pthread)

# The layer of each source folder (cmake/layers.txt): QUILLON_LAYER_<folder>
# is its line number among the layers; own programs get QUILLON_PROGRAM_<folder>;
# "apart" lines are for the include check only.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/layers.txt quillon_layer_lines REGEX "^[^#]")
set(quillon_layer 0)
foreach(line IN LISTS quillon_layer_lines)
  string(REGEX REPLACE "[ \t]+" ";" folders "${line}")
  list(GET folders 0 first)
  if(first STREQUAL "apart")
    continue()  # an include rule inside one layer, read by tests/layers
  elseif(first STREQUAL "program")
    list(REMOVE_AT folders 0)
    foreach(folder IN LISTS folders)
      set(QUILLON_PROGRAM_${folder} ON)
    endforeach()
  else()
    math(EXPR quillon_layer "${quillon_layer} + 1")
    foreach(folder IN LISTS folders)
      set(QUILLON_LAYER_${folder} ${quillon_layer})
    endforeach()
  endif()
endforeach()

# quillon_check_links(<name> <libs>...)
# Stops the configure when a library links a folder of a higher layer or an
# own program.
function(quillon_check_links name)
  foreach(lib IN LISTS ARGN)
    if(QUILLON_PROGRAM_${lib})
      message(FATAL_ERROR "${name} links ${lib}, which is a program of its own (cmake/layers.txt)")
    endif()
    if(DEFINED QUILLON_LAYER_${name} AND DEFINED QUILLON_LAYER_${lib})
      if(QUILLON_LAYER_${lib} GREATER QUILLON_LAYER_${name})
        message(FATAL_ERROR "${name} links ${lib}, which sits in a higher layer (cmake/layers.txt)")
      endif()
    endif()
  endforeach()
endfunction()

# quillon_layered_includes(<name>)
# The library's own sources see the headers of its own folder and of the
# libraries it links, nothing else: each library publishes an include root
# that holds only its folder (a link Folder -> the source folder), and a
# library passes that root on to other libraries that link it. Programs,
# tests and benchmarks, which are no layered library, see the source root.
function(quillon_layered_includes name)
  set(root ${CMAKE_BINARY_DIR}/layered-include/${name})
  file(MAKE_DIRECTORY ${root})
  file(REMOVE ${root}/${name})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  set_target_properties(${name} PROPERTIES QUILLON_LAYERED ON)
  target_include_directories(${name} PRIVATE ${root})
  target_include_directories(${name} INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:QUILLON_LAYERED>>,${root},${CMAKE_SOURCE_DIR}>")
endfunction()

# quillon_library(<name> [LIBS <targets>...] [HEADERS <folders>...])
# A static library from every .cpp/.h below the calling folder (a program's
# *_main.cpp stays out); headers are included as "Folder/Header.h", and only
# those of the folder itself, of the libraries in LIBS and of the folders in
# HEADERS (header-only use of a lower layer, without linking it) are visible.
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER srcs EXCLUDE REGEX ".*_main\\.cpp$")
  if(NOT srcs)
    return()  # a folder whose first files have not landed yet
  endif()
  quillon_check_links(${name} ${ARG_LIBS} ${ARG_HEADERS})
  add_library(${name} STATIC ${srcs})
  quillon_layered_includes(${name})
  foreach(folder IN LISTS ARG_HEADERS)
    target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/layered-include/${folder})
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  quillon_pch_kind(kind ${ARG_LIBS})
  if(kind STREQUAL "qt")
    set_target_properties(${name} PROPERTIES QUILLON_QT ON)
  endif()
  quillon_precompiled_headers(${name} ${kind})
endfunction()

# quillon_automoc_if_needed(<target> <sources>...)
# Runs moc over a test or benchmark program only when one of its sources
# declares a Qt object: few do, and each moc pass adds a step and a unit.
function(quillon_automoc_if_needed target)
  foreach(src IN LISTS ARGN)
    file(STRINGS ${src} qt_object REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
    if(qt_object)
      return()
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF)
endfunction()

# Where the tests and benchmarks find the source tree, the build tree and
# the simulated card (#include "QuillonTestPaths.h"). The header only
# declares them and is the same in every clone; the paths themselves are in
# one generated unit of the test support library, so a fresh clone in
# another folder recompiles that unit alone and the compiler cache serves
# every other.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/QuillonTestPaths.h CONTENT
"// Made by cmake/Quillon.cmake: where this build's tests find their files.
#pragma once
#include <QString>
QString QuillonTestSourceDir();
QString QuillonTestBuildDir();
// Empty when the simulated card's library is not built.
const char *QuillonSimDeckLinkPlugin();
")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/generated/QuillonTestPaths.cpp CONTENT
"// Made by cmake/Quillon.cmake: this build's paths.
#include \"QuillonTestPaths.h\"
QString QuillonTestSourceDir() { return QStringLiteral(\"${CMAKE_SOURCE_DIR}\"); }
QString QuillonTestBuildDir() { return QStringLiteral(\"${CMAKE_BINARY_DIR}\"); }
const char *QuillonSimDeckLinkPlugin()
{
    return \"$<$<TARGET_EXISTS:quillon_simulated_decklink>:$<TARGET_FILE:quillon_simulated_decklink>>\";
}
")

# quillon_test_code(<target>)
# How test programs and their shared support are compiled: with the test
# precompiled header, moc only where needed, and -Og in the README's build
# type. Test code costs about half as much to compile at -Og as at -O2 and
# still runs fast enough; the libraries under test keep -O2.
set(QUILLON_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og>)
function(quillon_test_code target)
  get_target_property(srcs ${target} SOURCES)
  quillon_automoc_if_needed(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${QUILLON_TEST_OPTIONS})
  quillon_precompiled_headers(${target} test)
endfunction()

# quillon_tests(<name> LIBS <targets>... [LABELS <labels>...] [TIMEOUT <s>])
# One test program, test_<name>, from every *Test.cpp of the calling folder
# (<name>: the folder's path under tests/ with "_" for "/", such as
# Commanders_video or ui_main): a folder's units share one link and one
# list of tests. ctest still runs each test on its own (its name is
# Suite.Test, whichever program holds it); the shared main and fakes come
# from tests/support.
function(quillon_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT tests)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(exe test_${name})
  add_executable(${exe} ${tests})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  quillon_test_code(${exe})
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} quillon_test_main GTest::gtest GTest::gmock)
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
  quillon_test_schedule()
endfunction()

# quillon_test_schedule()
# Once ctest has listed a folder's tests, cmake/TestSchedule.cmake marks the
# ones that need the machine to themselves and the slow ones that start
# first. It names tests, not programs; ctest passes over names it does not
# know, so each folder runs it after its own lists.
function(quillon_test_schedule)
  set(script ${CMAKE_SOURCE_DIR}/cmake/TestSchedule.cmake)
  get_property(files DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(REMOVE_ITEM files ${script})
  list(APPEND files ${script})
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${files})
endfunction()

# --- Precompiled headers --------------------------------------------------
# The standard library, Qt Core and GoogleTest are parsed once per build
# instead of once per unit. Three kinds, by what a target can see: "std"
# (no Qt: the device library, the image kernels), "qt" (the libraries and
# benchmarks over Qt) and "test" (the test programs). Each kind is compiled
# once in a host target of its own and reused by every target of that kind;
# the host carries only the definitions every user has, since GCC drops a
# precompiled header when a definition it was made with is missing or
# differs (-Winvalid-pch says so). It takes about half the time off a
# library unit and a quarter off a test unit. Every unit of a library over
# Qt now sees Qt's keywords (slots, signals, emit) as macros: no variable may
# be named so.
set(QUILLON_PCH_std
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <functional> <map> <memory> <mutex>
  <set> <string> <thread> <utility> <vector>)
set(QUILLON_PCH_qt ${QUILLON_PCH_std}
  <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QMutex> <QObject>
  <QProcess> <QString> <QStringList> <QThread> <QTimer>)
set(QUILLON_PCH_test ${QUILLON_PCH_qt}
  <QTemporaryDir> <QImage> <QPainter> <gtest/gtest.h> <gmock/gmock.h>)

# quillon_precompiled_headers(<target> std|qt|test)
function(quillon_precompiled_headers target kind)
  set(host quillon_pch_${kind})
  if(NOT TARGET ${host})
    set(src ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
    if(NOT EXISTS ${src})
      file(WRITE ${src} "// Carries the precompiled header of its target.\n")
    endif()
    add_library(${host} STATIC ${src})
    set_target_properties(${host} PROPERTIES AUTOMOC OFF)
    if(kind STREQUAL "qt")
      target_link_libraries(${host} PRIVATE Qt6::Core)
    elseif(kind STREQUAL "test")
      target_link_libraries(${host} PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
      target_compile_options(${host} PRIVATE ${QUILLON_TEST_OPTIONS})
    endif()
    target_precompile_headers(${host} PRIVATE ${QUILLON_PCH_${kind}})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# quillon_pch_kind(<var> <libs>...)
# "qt" when one of the libraries is Qt or a library over Qt, else "std".
function(quillon_pch_kind var)
  set(kind std)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^Qt6::")
      set(kind qt)
    elseif(TARGET ${lib})
      get_target_property(qt ${lib} QUILLON_QT)
      if(qt)
        set(kind qt)
      endif()
    endif()
  endforeach()
  set(${var} ${kind} PARENT_SCOPE)
endfunction()

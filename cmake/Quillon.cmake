# quillon_library(<name> [LIBS <targets>...])
# A static library from every .cpp/.h below the calling folder; the folder's
# parent (the source root) is on the include path so headers are included as
# "Folder/Header.h".
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT srcs)
    return()  # a folder whose first files have not landed yet
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# quillon_tests(<folder> LIBS <targets>...)
# One test program per tests/<folder>/*Test.cpp, so that a folder's suites
# build and run independently; the shared main and fakes come from
# tests/support.
function(quillon_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(base ${src} NAME_WE)
    set(exe test_${folder}_${base})
    add_executable(${exe} ${src})
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} quillon_test_support GTest::gtest GTest::gmock)
    # Where the tests find the source tree and the built program/resources.
    target_compile_definitions(${exe} PRIVATE
      QUILLON_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUILLON_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endforeach()
endfunction()

# Build helpers shared by every area of the project.

function(vantroc_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Qt headers that nearly every translation unit uses; compiled once per target.
set(VANTROC_PCH_HEADERS <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant>
    <QtCore/QList> <QtCore/QMap> <QtCore/QUrl> <QtCore/QDateTime> <QtCore/QDebug>
    <functional> <memory> <vector>)

# vantroc_library(NAME DIR [EXCLUDE file...] [DEPS target...])
# One static library made of every source below DIR.
function(vantroc_library name dir)
  cmake_parse_arguments(A "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  target_precompile_headers(${name} PRIVATE ${VANTROC_PCH_HEADERS})
  vantroc_warnings(${name})
endfunction()

# vantroc_test(AREA DIR [DEPS target...])
# One GoogleTest executable for an area; every test case becomes its own CTest
# test (labelled with the area) so that `ctest -j` runs them side by side.
function(vantroc_test area dir)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  if(NOT srcs)
    return()
  endif()
  set(name test_${area})
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} vt_test_support GTest::gtest GTest::gmock)
  target_precompile_headers(${name} PRIVATE ${VANTROC_PCH_HEADERS} <gtest/gtest.h>)
  vantroc_warnings(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${area} TIMEOUT 300)
endfunction()

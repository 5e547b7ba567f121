# Build helpers shared by every area of the project.

# A unity build compiles each library and test program in batches of eight source
# files: every batch reads the precompiled header and the Qt headers once instead
# of eight times, which on two cores takes a fresh build's compile time to about a
# third. Files whose file-local names clash with a neighbour's compile alone
# (cmake/UnitySkip.cmake). VANTROC_UNITY_BUILD=OFF compiles every file alone, which
# rebuilds less after an edit of one file.
option(VANTROC_UNITY_BUILD "Compile libraries and test programs in batches of source files" ON)
function(vantroc_unity target)
  if(VANTROC_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # In a batch each source file is an included file, so GCC takes a class that
    # uses a file-local type for one declared in a header and warns; it is not.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

function(vantroc_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Qt headers that nearly every translation unit uses, compiled once for the whole
# build: each library reuses vt_pch's header and each test vt_pch_test's, instead of
# every target keeping a copy of its own (about 180 MB each). Every target compiles
# with the same code-generation flags (-fPIC from Qt, -O2 and the debug level); the QT_*_LIB defines
# that differ between targets do not touch these headers.
set(VANTROC_PCH_HEADERS <QtCore/QString> <QtCore/QByteArray> <QtCore/QVariant>
    <QtCore/QList> <QtCore/QMap> <QtCore/QUrl> <QtCore/QDateTime> <QtCore/QDebug>
    <functional> <memory> <vector>)
add_library(vt_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vt_pch PRIVATE Qt6::Core)
set_target_properties(vt_pch PROPERTIES AUTOMOC OFF)
target_precompile_headers(vt_pch PRIVATE ${VANTROC_PCH_HEADERS})
target_compile_options(vt_pch PRIVATE -Wall -Wextra)
add_library(vt_pch_test STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vt_pch_test PRIVATE Qt6::Core GTest::gtest)
set_target_properties(vt_pch_test PROPERTIES AUTOMOC OFF)
target_precompile_headers(vt_pch_test PRIVATE ${VANTROC_PCH_HEADERS} <gtest/gtest.h>)
target_compile_options(vt_pch_test PRIVATE -Wall -Wextra)

# vantroc_module(NAME SOURCE file LOADER file FOR target [DEPS target...])
# A module of our own opened on first use by the source LOADER of the library FOR:
# built beside the program's binary, where the loader looks first; binaries
# elsewhere in the build folder find it through VANTROC_MODULE_DIR.
function(vantroc_module name)
  cmake_parse_arguments(M "" "SOURCE;LOADER;FOR" "DEPS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCE})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${M_DEPS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vantroc_warnings(${name})
  set_property(SOURCE ${M_LOADER} APPEND PROPERTY COMPILE_DEFINITIONS VANTROC_MODULE_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(${M_FOR} ${name})
endfunction()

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
  target_precompile_headers(${name} REUSE_FROM vt_pch)
  vantroc_warnings(${name})
  vantroc_unity(${name})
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
  target_precompile_headers(${name} REUSE_FROM vt_pch_test)
  vantroc_warnings(${name})
  vantroc_unity(${name})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${area} TIMEOUT 300)
endfunction()

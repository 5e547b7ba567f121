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
    # At the end of the folder's list file, when every source property is set.
    # (A deferred call reads its arguments' variables when it runs: the name goes in as text.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vantroc_unity_batches [[${target}]])")
  endif()
endfunction()

function(vantroc_unity_batches target)
  # Each batch is a file of #include lines naming its sources by their paths
  # inside the checkout (found through the checkout's folder on the include
  # path), never by absolute path: the batches of two clones are then the same
  # text, and the compiler cache's quick lookup, which hashes a file's text,
  # hits across clones. The batched sources stay in the target for the IDE and
  # for AUTOMOC, marked as not compiled on their own.
  get_target_property(srcs ${target} SOURCES)
  set(batch "")
  set(count 0)
  set(index 0)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.cpp$" OR src IN_LIST vantroc_unity_skip)
      continue()
    endif()
    # A generated file holds this build's folders: it compiles alone, so that no
    # batch's text differs between clones.
    string(FIND "${src}" "${CMAKE_BINARY_DIR}/" in_build)
    if(in_build EQUAL 0)
      continue()
    endif()
    # A file with flags of its own compiles alone, with them.
    set(own "")
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value ${src} ${property})
      if(value)
        set(own ${property})
      endif()
    endforeach()
    if(own)
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    string(APPEND batch "#include \"${rel}\"\n")
    set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL 8)
      file(CONFIGURE OUTPUT ${folder}/unity_${index}.cxx CONTENT "${batch}" @ONLY)
      target_sources(${target} PRIVATE ${folder}/unity_${index}.cxx)
      set(batch "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    file(CONFIGURE OUTPUT ${folder}/unity_${index}.cxx CONTENT "${batch}" @ONLY)
    target_sources(${target} PRIVATE ${folder}/unity_${index}.cxx)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  # In a batch each source file is an included file, so GCC takes a class that
  # uses a file-local type for one declared in a header and warns; it is not.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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
# elsewhere in the build folder find it in the build's top folder (BuildFolders.h).
function(vantroc_module name)
  cmake_parse_arguments(M "" "SOURCE;LOADER;FOR" "DEPS" ${ARGN})
  add_library(${name} MODULE ${M_SOURCE})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${M_DEPS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  vantroc_warnings(${name})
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

# The application's areas, lowest first. An area uses only itself and the areas
# below it: its library links none above it, its sources include no header of
# one above it, and a test program links and includes only its own area and
# those below. Upper areas hand lower ones what they need as a program loads.
#
# Included by the project, vantroc_check_link_order() stops the configure step
# when a library or test program links an area above its own. Run as a script
# (cmake -DSOURCE_DIR=<checkout> -P cmake/AreaOrder.cmake, the test
# "area_order") it checks every quoted #include of src/ and tests/ the same way.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(VANTROC_AREA_ORDER platform model access settings browser viewer player cast library sources app)

# The area of a target (vt_player, test_platform_smb) or of a path below src/
# or tests/ (player/music/X.cpp); empty for anything else.
function(vantroc_area_of name out)
  string(REGEX REPLACE "^(vt_|test_)" "" rest "${name}")
  string(REGEX MATCH "^[a-z]+" area "${rest}")
  if(NOT rest STREQUAL name AND area IN_LIST VANTROC_AREA_ORDER)
    set(${out} ${area} PARENT_SCOPE)
  elseif(name MATCHES "^[a-z]+/" AND area IN_LIST VANTROC_AREA_ORDER)
    set(${out} ${area} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Whether `used` lies above `user` in the order.
function(vantroc_area_above user used out)
  list(FIND VANTROC_AREA_ORDER ${user} user_rank)
  list(FIND VANTROC_AREA_ORDER ${used} used_rank)
  if(used_rank GREATER user_rank)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Checks the direct links of every target named.
function(vantroc_check_link_order)
  set(faults "")
  foreach(target IN LISTS ARGN)
    vantroc_area_of(${target} area)
    if(NOT area)
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(NOT TARGET ${link})
        continue()
      endif()
      vantroc_area_of(${link} used)
      if(used)
        vantroc_area_above(${area} ${used} above)
        if(above)
          string(APPEND faults "\n  ${target} (${area}) links ${link} (${used})")
        endif()
      endif()
    endforeach()
  endforeach()
  if(faults)
    string(JOIN " " order ${VANTROC_AREA_ORDER})
    message(FATAL_ERROR "An area links one above it (order, lowest first: ${order}):${faults}\n"
            "Hand the lower area what it needs as the program loads instead (see cmake/AreaOrder.cmake).")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Usage: cmake -DSOURCE_DIR=<checkout> -P cmake/AreaOrder.cmake")
  endif()
  set(faults "")
  foreach(top src tests)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/${top} ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.cpp)
    foreach(file IN LISTS files)
      # A test file belongs to the program of its first folder; a folder that is
      # no area (support, servers) serves every program and is not checked.
      vantroc_area_of(${file} area)
      if(NOT area)
        continue()
      endif()
      file(STRINGS ${SOURCE_DIR}/${top}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z]+/")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
        # The application's headers count, and in tests/ also the test
        # helpers kept with another program's tests.
        if(NOT EXISTS ${SOURCE_DIR}/src/${included} AND NOT (top STREQUAL "tests" AND EXISTS ${SOURCE_DIR}/tests/${included}))
          continue()
        endif()
        vantroc_area_of(${included} used)
        if(used)
          vantroc_area_above(${area} ${used} above)
          if(above)
            string(APPEND faults "\n  ${top}/${file} (${area}) includes ${included} (${used})")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    string(JOIN " " order ${VANTROC_AREA_ORDER})
    message(FATAL_ERROR "An area includes one above it (order, lowest first: ${order}):${faults}\n"
            "Hand the lower area what it needs as the program loads instead, or move the test to the program of the highest area it uses.")
  endif()
  message(STATUS "No area includes one above it")
endif()

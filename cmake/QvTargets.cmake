# Project-wide compile settings and the helpers every folder uses to declare
# its targets, so that flags and layer rules live in one place.

# Results of pixel arithmetic must not depend on the machine: no fused
# multiply-add contraction, and never -ffast-math.
set(QV_COMMON_FLAGS -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor
    -Wcast-align -Wundef -Wno-missing-field-initializers -ffp-contract=off)

if(QV_SANITIZE)
  set(QV_SANITIZE_FLAGS -fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer
      -fno-sanitize-recover=all)
endif()
# The sanitizer build is read by the sanitizers' stack traces, not by a
# debugger: line tables keep every frame's file:line (inlined ones too) at
# less than half the object size and link time of full debug info. Set to
# -g for a session in gdb.
set(QV_SANITIZE_DEBUG_FLAGS -g1 CACHE STRING "Debug info of the sanitizer build")

# Fuzzing builds instrument every library so libFuzzer sees coverage inside
# the parsers, not only in the fuzz programs themselves. Undefined behaviour
# stops the fuzzer like a crash: left to recover, it would only be printed
# and the input that shows it never kept.
if(QV_FUZZ)
  set(QV_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined
      -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

# Applies the project's flags to a target.
function(qv_configure target)
  target_compile_options(${target} PRIVATE ${QV_COMMON_FLAGS})
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE ${QV_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE ${QV_SANITIZE_FLAGS})
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
      target_compile_options(${target} PRIVATE ${QV_SANITIZE_DEBUG_FLAGS})
    endif()
  endif()
  if(QV_FUZZ)
    target_compile_options(${target} PRIVATE ${QV_FUZZ_FLAGS})
    target_link_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
endfunction()

# Source files that compile together are built a few at a time as one
# translation unit: most of a file's compile time goes into the headers and
# templates it shares with its neighbours. The files are named in sets
# (qv_unity_set(KEY names...): KEY is the library target or the test folder,
# names are relative to the library's folder (or the test folder) and without
# ".cpp"; scripts/unity-sets finds them); each set
# is cut into units of at most QV_UNITY_BATCH_SIZE files in the glob's order,
# files of different sets never share a unit, and a file of no set, e.g. one
# added since, is compiled alone: slower, but it can never clash with another
# file's helpers. A name whose file is gone is ignored.
set(QV_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unit")
option(QV_UNITY_LIBRARIES "Build the library files known to compile together a few at a time as one unit" ON)

macro(qv_unity_set key)
  if(NOT DEFINED qv_unity_${key}_sets)
    set(qv_unity_${key}_sets 0)
  endif()
  math(EXPR qv_unity_${key}_sets "${qv_unity_${key}_sets} + 1")
  set(qv_unity_${key}_${qv_unity_${key}_sets} ${ARGN})
endmacro()

function(qv_unity_groups target key base sources)
  if(NOT qv_unity_${key}_sets)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(k RANGE 1 ${qv_unity_${key}_sets})
    set(members)
    foreach(src IN LISTS sources)
      file(RELATIVE_PATH name ${base} ${src})
      string(REGEX REPLACE "\\.cpp$" "" name ${name})
      if(name IN_LIST qv_unity_${key}_${k})
        list(APPEND members ${src})
      endif()
    endforeach()
    list(LENGTH members count)
    if(count LESS 2)
      continue()
    endif()
    math(EXPR units "(${count} + ${QV_UNITY_BATCH_SIZE} - 1) / ${QV_UNITY_BATCH_SIZE}")
    set(i 0)
    foreach(src IN LISTS members)
      math(EXPR unit "${i} * ${units} / ${count}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP "${key}_${k}_${unit}")
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
endfunction()

# Declares a static library made of every .cpp below the given folders.
# Globbing keeps parallel work from colliding on one list of sources; the
# folders themselves say what belongs to the layer.
function(qv_library target)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    qv_configure(${target})
    if(QV_UNITY_LIBRARIES)
      qv_unity_groups(${target} ${target} ${CMAKE_CURRENT_SOURCE_DIR} "${sources}")
    endif()
  else()
    # A layer whose first sources have not been written yet.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# Links a layer to the layers below it. Static libraries still pass their
# link needs on, but nothing above sees their include paths or options.
function(qv_link target)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${ARGN})
  else()
    target_link_libraries(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# Layers stay apart because links are PRIVATE and no target outside
# platform/qt and imaging_gui is given Qt's include paths: a Qt include in
# imaging/, metadata/ or app/ fails to compile.

# Test programs in the sanitizer build: their own code is assertions and
# fixtures, so it is optimised less than the libraries they test (which keep
# the build type's level); the compiler's back end is most of their build
# time. The checks are the same, sanitizers included.
set(QV_TEST_OPT_FLAGS -O1 CACHE STRING "Optimisation of the test programs' own code in the sanitizer build")
option(QV_UNITY_TESTS "Build the test files known to compile together a few at a time as one unit" ON)
# Read by every test file, so parsed once per test program.
set(QV_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <chrono> <cstdint> <cstring> <filesystem>
    <functional> <map> <memory> <set> <string> <thread> <vector>)

function(qv_configure_test_program target)
  if(QV_SANITIZE AND QV_TEST_OPT_FLAGS)
    target_compile_options(${target} PRIVATE ${QV_TEST_OPT_FLAGS})
  endif()
endfunction()

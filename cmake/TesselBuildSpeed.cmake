# Build-speed settings that change no program's behaviour.
#
# The linker: lld (package lld) links much faster than the default one, above
# all the statically linked sanitizer programs; gold is the fallback.
# TESSEL_LINKER=default keeps the compiler's own.
set(TESSEL_LINKER auto CACHE STRING "Linker: auto (lld, else gold, else the default), lld, gold or default")
set_property(CACHE TESSEL_LINKER PROPERTY STRINGS auto lld gold default)
include(CheckLinkerFlag)
set(tessel_linker "")
if(TESSEL_LINKER STREQUAL "auto")
  foreach(candidate lld gold)
    string(TOUPPER ${candidate} upper)
    check_linker_flag(CXX -fuse-ld=${candidate} TESSEL_LINKER_${upper}_WORKS)
    if(TESSEL_LINKER_${upper}_WORKS)
      set(tessel_linker ${candidate})
      break()
    endif()
  endforeach()
elseif(NOT TESSEL_LINKER STREQUAL "default")
  set(tessel_linker ${TESSEL_LINKER})
endif()
if(tessel_linker)
  add_link_options(-fuse-ld=${tessel_linker})
  message(STATUS "tessel: linking with ${tessel_linker}")
endif()

# Unity builds: each target's sources compiled a batch at a time as one file,
# which parses the shared headers once per batch.  Faster from scratch (CI),
# slower to rebuild after a one-file change.  The files of a batch share one
# anonymous namespace, so file-local names must differ within a target.
option(TESSEL_UNITY_BUILD "Compile each target's sources in batches (unity build)" OFF)
if(TESSEL_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A file-local type inside a batch is no longer in the main file.
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# Debug information of the test programs.  The sanitizer builds keep line
# tables (their reports name file and line) through their build flags; the
# release suite needs none: a failing case prints its own message.  Turn on
# to debug a test.
option(TESSEL_TEST_DEBUG_INFO "Full debug information in the test programs" OFF)

# Optimisation of the test programs themselves (the library keeps its own).
option(TESSEL_TEST_OPTIMIZE "Optimise the test programs as the library is" OFF)

# Headers every test file includes, precompiled once per test program.
set(TESSEL_TEST_PCH_HEADERS
  <gmock/gmock.h>
  <gtest/gtest.h>
  <algorithm>
  <atomic>
  <chrono>
  <cstdint>
  <cstring>
  <functional>
  <map>
  <memory>
  <set>
  <sstream>
  <string>
  <thread>
  <vector>
)

# The sanitizer and fuzz builds keep line tables only: their reports still
# name file and line, and compiling and linking take much less.
option(TESSEL_SANITIZE_LINE_TABLES "Sanitizer builds: line tables only as debug information" ON)
if((TESSEL_SANITIZE OR TESSEL_TSAN OR TESSEL_FUZZ) AND TESSEL_SANITIZE_LINE_TABLES
   AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gline-tables-only>)
endif()

# ccache caches a compilation that uses a precompiled header only with this
# sloppiness; without it every test file would be compiled again.
foreach(lang C CXX)
  if(CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache" AND NOT CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "SLOPPINESS")
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()

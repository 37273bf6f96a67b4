# Precompiled headers: the standard library headers most sources include (and GoogleTest, for the
# tests) are parsed once per tree instead of once per compiler run. They were most of a run's time:
# a reader source spent three quarters of it in headers, most of them the standard library's.
# Only headers from outside the project: a change to one of ours never rebuilds the header, and a
# source that forgets to include one of ours still fails to compile.
#
# Two headers per tree, each built once and used by every target (REUSE_FROM): one for the client's
# code, one with GoogleTest added for the test binaries. -DKUV_PCH=OFF compiles without them.
option(KUV_PCH "Precompile the standard library's and GoogleTest's headers" ON)

set(KUV_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional>
  <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# A compiler cache keeps an object built with a precompiled header only when the header carries no
# time stamp (clang's) and the cache is told that the header's macros and times are accounted for.
if(KUV_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KUV_PCH_CREATE_OPTIONS -Xclang -fno-pch-timestamp)
endif()
if(KUV_PCH AND CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE_PROGRAM})
  # A precompiled header names its source by absolute path, and the compiler refuses it once that file
  # is gone: the cache keys the header by its tree's own path (not relative to a base folder), so a
  # tree never takes a header made in another, since removed, folder.
  set(KUV_PCH_LAUNCHER env -u CCACHE_BASEDIR -u CCACHE_NOHASHDIR CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CCACHE_PROGRAM})
endif()

if(KUV_PCH)
  # A header built without threads is refused by a source compiled with them (GTK's and Pango's flags
  # bring -pthread to some targets): every source of the tree is compiled with them.
  add_compile_options(-pthread)
  add_library(kuv_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/pch.cpp)
  target_link_libraries(kuv_pch PRIVATE Threads::Threads)
  target_compile_options(kuv_pch PRIVATE ${KUV_PCH_CREATE_OPTIONS})
  target_precompile_headers(kuv_pch PRIVATE ${KUV_PCH_HEADERS})
  if(KUV_PCH_LAUNCHER)
    set_target_properties(kuv_pch PROPERTIES CXX_COMPILER_LAUNCHER "${KUV_PCH_LAUNCHER}")
  endif()
endif()

# After every target is declared: each C++ target of the tree takes the header of its kind.
function(kuv_apply_pch)
  if(NOT KUV_PCH)
    return()
  endif()
  if(TARGET GTest::gtest)
    add_library(kuv_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/pch.cpp)
    target_link_libraries(kuv_pch_test PRIVATE Threads::Threads GTest::gtest)
    target_compile_options(kuv_pch_test PRIVATE ${KUV_PCH_CREATE_OPTIONS})
    target_precompile_headers(kuv_pch_test PRIVATE ${KUV_PCH_HEADERS} <gtest/gtest.h>)
    if(KUV_PCH_LAUNCHER)
      set_target_properties(kuv_pch_test PROPERTIES CXX_COMPILER_LAUNCHER "${KUV_PCH_LAUNCHER}")
    endif()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^kuv_pch")
        continue()
      endif()
      get_target_property(libs ${target} LINK_LIBRARIES)
      # The compiler refuses a header built for other code generation: a target whose own options or
      # whose packages' options choose it (GTK's -msse, the fuzz targets' -fsanitize=fuzzer) goes without.
      get_target_property(options ${target} COMPILE_OPTIONS)
      # (A package's imported target is seen only in its own folder; pkg-config's flags are in the cache.)
      foreach(lib IN LISTS libs)
        if(lib MATCHES "^PkgConfig::(.+)$")
          list(APPEND options ${${CMAKE_MATCH_1}_CFLAGS_OTHER})
        endif()
      endforeach()
      get_target_property(shared kuv_pch COMPILE_OPTIONS)  # the tree's own (its sanitizers')
      list(REMOVE_ITEM options ${shared})
      list(FILTER options INCLUDE REGEX "^-[mf]")
      if(options)
        continue()
      endif()
      if(TARGET kuv_pch_test AND "GTest::gtest" IN_LIST libs)
        target_precompile_headers(${target} REUSE_FROM kuv_pch_test)
      else()
        target_precompile_headers(${target} REUSE_FROM kuv_pch)
      endif()
    endforeach()
  endwhile()
endfunction()

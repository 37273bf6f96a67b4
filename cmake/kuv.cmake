# Helpers shared by every module's CMakeLists.txt.
#
# kuv_module(<name> [DEPS <targets...>] [PKG <pkg-config modules...>] [LIBS <libs...>])
#   A static library "kuv_<name>" from every .cpp in the calling folder (recursively).
#   Public include root is the project root, so code includes "platform/foundation/Value.h".
function(kuv_module name)
  cmake_parse_arguments(M "" "" "DEPS;PKG;LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(kuv_${name} STATIC ${srcs})
  target_include_directories(kuv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  kuv_check_layers(${name} ${M_DEPS})
  target_link_libraries(kuv_${name} PUBLIC ${M_DEPS} Threads::Threads PRIVATE ${M_LIBS})
  if(M_PKG)
    pkg_check_modules(KUV_PKG_${name} REQUIRED IMPORTED_TARGET ${M_PKG})
    target_link_libraries(kuv_${name} PRIVATE PkgConfig::KUV_PKG_${name})
  endif()
endfunction()

# kuv_check_layers(<name> <deps...>)
#   A subsystem (a module of class/, in KUV_SUBSYSTEMS bottom first) may depend only on the subsystems
#   below it, a platform module on none: the configure stops at a dependency that points up.
function(kuv_check_layers name)
  list(FIND KUV_SUBSYSTEMS ${name} own)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^kuv_(.+)$")
      list(FIND KUV_SUBSYSTEMS ${CMAKE_MATCH_1} other)
      if(other GREATER_EQUAL 0 AND (own LESS 0 OR other GREATER_EQUAL own))
        message(FATAL_ERROR "kuv_${name} depends on ${dep}, which is not below it in class/LAYERS")
      endif()
    endif()
  endforeach()
endfunction()

# kuv_test(<name> [DEPS <targets...>] [PROCESSORS <n>] [COST <seconds>])
#   One GoogleTest binary "test_<name>" from every .cpp in the calling folder, registered with CTest.
#   PROCESSORS: how many processors each of its tests keeps busy (a test that runs the program, a display
#   server and the sample service beside itself), so a parallel ctest does not crowd it past its waits.
#   COST: about how long each of its tests takes. A fresh tree has no timings of its own, and a ctest
#   that starts its slowest tests last ends with them running alone: these start first.
#   With KUV_TEST_BATCH above 1 (CI's trees), up to that many cases of one suite run in one process; a
#   binary named in KUV_WHOLE_TESTS ("all" for every one, "-name" to leave one out) runs whole instead,
#   its cases shuffled (dealt among KUV_TEST_SHARDS processes when that is above 1).
function(kuv_test name)
  cmake_parse_arguments(T "" "PROCESSORS;COST" "DEPS" ${ARGN})
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE KUV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(whole FALSE)
  if("${name}" IN_LIST KUV_WHOLE_TESTS OR "all" IN_LIST KUV_WHOLE_TESTS)
    set(whole TRUE)
  endif()
  if("-${name}" IN_LIST KUV_WHOLE_TESTS)
    set(whole FALSE)
  endif()
  if(whole)
    # The whole binary in one process, its cases shuffled (GoogleTest prints the seed): a case that leans on
    # what an earlier one left, or leaves something behind for a later one, fails here.
    if(KUV_TEST_SHARDS GREATER 1)
      math(EXPR last "${KUV_TEST_SHARDS} - 1")
      foreach(shard RANGE ${last})
        add_test(NAME test_${name}_${shard} COMMAND test_${name} --gtest_shuffle
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(test_${name}_${shard} PROPERTIES LABELS ${name} PROCESSORS ${T_PROCESSORS}
                             TIMEOUT 1800 COST 1000
                             ENVIRONMENT "GTEST_TOTAL_SHARDS=${KUV_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
      endforeach()
    else()
      add_test(NAME test_${name} COMMAND test_${name} --gtest_shuffle WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(test_${name} PROPERTIES LABELS ${name} PROCESSORS ${T_PROCESSORS} TIMEOUT 1800
                           COST 1000)
    endif()
  elseif(KUV_TEST_BATCH GREATER 1 AND T_COST LESS 10)
    # Cases in batches, a process each (cmake/GTestBatches.cmake); slow cases keep a process of their own,
    # so a batch of them does not end the run alone.
    set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_batches.cmake)
    add_custom_command(TARGET test_${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:test_${name}> -DWORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
              -DOUT=${ctest_file} -DBATCH=${KUV_TEST_BATCH} -DLABEL=${name} -DPROCESSORS=${T_PROCESSORS}
              -DCOST=1 -DTIMEOUT=600 -P ${PROJECT_SOURCE_DIR}/cmake/GTestBatches.cmake
      VERBATIM)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_include.cmake)
    file(WRITE ${include_file}
         "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\nelse()\n"
         "  add_test(test_${name}_NOT_BUILT test_${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name}
                         PROCESSORS ${T_PROCESSORS} COST ${T_COST})
  endif()
endfunction()

# kuv_benchmark(<name> <sources...> DEPS <targets...>)
function(kuv_benchmark name)
  cmake_parse_arguments(B "" "" "DEPS;PKG" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
  if(B_PKG)
    pkg_check_modules(KUV_BPKG_${name} REQUIRED IMPORTED_TARGET ${B_PKG})
    target_link_libraries(bench_${name} PRIVATE PkgConfig::KUV_BPKG_${name})
  endif()
endfunction()

# kuv_unity_skip(<sources...>)
#   Keeps these sources of the calling folder out of the unity batches (each compiles on its own): their
#   file-local names (in an anonymous namespace, or static) are also defined by a neighbour in a batch.
function(kuv_unity_skip)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

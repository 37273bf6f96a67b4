# Run after a test binary is built (cmake -P): lists its GoogleTest cases and writes a CTest file that
# runs them a batch per process, up to BATCH cases of one suite in each. A test process costs far more
# to start than most cases take to run (under the sanitizers, half a second and a leak scan at exit),
# and every fixture makes its own sandbox, so cases of one suite can share a process.
#
# Inputs: EXE, WORKING_DIR, OUT (the CTest file), BATCH, LABEL, PROCESSORS, COST (per case), TIMEOUT.
execute_process(COMMAND "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIR}"
                TIMEOUT 60
                RESULT_VARIABLE status
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# Suites in listed order, each with its cases; a disabled case stays out, as GoogleTest leaves it.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  if(line MATCHES "^([^ ]+)\\.[ ]*$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    set(cases_${key} "")
    list(APPEND suites "${suite}")
  elseif(line MATCHES "^  ([^ ]+)[ ]*$" AND NOT suite STREQUAL "")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^DISABLED_" AND NOT suite MATCHES "^DISABLED_")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND cases_${key} "${name}")
    endif()
  endif()
endforeach()

set(script "")
macro(add_batch name filter count)
  math(EXPR batch_cost "${count} * ${COST}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] "
    "LABELS [==[${LABEL}]==] PROCESSORS ${PROCESSORS} COST ${batch_cost} TIMEOUT ${TIMEOUT})\n")
endmacro()

foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  list(LENGTH cases_${key} total)
  if(total EQUAL 0)
    continue()
  endif()
  if(total LESS_EQUAL BATCH)
    # The whole suite in one process, named as it is filtered.
    if(total EQUAL 1)
      add_batch("${suite}.${cases_${key}}" "${suite}.${cases_${key}}" 1)
    else()
      add_batch("${suite}.*" "${suite}.*" ${total})
    endif()
    continue()
  endif()
  # Batches of even size, so the last one is not a straggler.
  math(EXPR batches "(${total} + ${BATCH} - 1) / ${BATCH}")
  math(EXPR per "(${total} + ${batches} - 1) / ${batches}")
  set(index 0)
  set(number 1)
  while(index LESS total)
    set(filter "")
    set(count 0)
    while(count LESS per AND index LESS total)
      list(GET cases_${key} ${index} name)
      list(APPEND filter "${suite}.${name}")
      math(EXPR index "${index} + 1")
      math(EXPR count "${count} + 1")
    endwhile()
    string(REPLACE ";" ":" filter "${filter}")
    add_batch("${suite}.*[${number}/${batches}]" "${filter}" ${count})
    math(EXPR number "${number} + 1")
  endwhile()
endforeach()

file(WRITE "${OUT}" "${script}")

# Read by ctest when a run starts (see korvane_test_area): one test per GoogleTest suite of an
# executable, named <area>:<suite>. Start-up of a sanitizer test process costs one to two
# seconds, so one process per test made start-up most of a run on a small machine; a suite's
# tests share a process as they do when a developer runs the suite by hand.
#
# Set by the caller: exe (the test executable), area (core, app, shell), dir (working directory).
if(NOT EXISTS "${exe}")
  # Keeps a missing executable a failure of the run rather than a run with fewer tests.
  add_test("${area}:NOT_BUILT" "${exe}")
  return()
endif()
execute_process(COMMAND "${exe}" --gtest_list_tests
                WORKING_DIRECTORY "${dir}"
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status
                TIMEOUT 120)
if(NOT status EQUAL 0)
  add_test("${area}:LIST_FAILED" "${exe}" --gtest_list_tests)
  return()
endif()
string(REPLACE ";" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

# A table of cases (a value-parameterised suite) can hold hundreds of slow rows: run as one
# process it would end the run long after everything else, so its rows go in small batches.
set(batch_size 3)
set(suite "")
set(rows "")
function(korvane_add_batch)
  list(LENGTH rows count)
  if(count EQUAL 0)
    return()
  endif()
  list(GET rows 0 first)
  list(JOIN rows ":" filter)
  add_test("${area}:${first}" "${exe}" "--gtest_filter=${filter}" --gtest_also_run_disabled_tests)
  set_tests_properties("${area}:${first}" PROPERTIES WORKING_DIRECTORY "${dir}")
endfunction()

foreach(line IN LISTS lines)
  # Suite lines start at the first column ("Suite." or "Prefix/Suite.  # TypeParam = …");
  # test lines are indented ("  Test" or "  Test/3  # GetParam() = …").
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    korvane_add_batch()
    set(rows "")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "/")
      add_test("${area}:${suite}" "${exe}" "--gtest_filter=${suite}.*" --gtest_also_run_disabled_tests)
      set_tests_properties("${area}:${suite}" PROPERTIES WORKING_DIRECTORY "${dir}")
    endif()
  elseif(suite MATCHES "/" AND line MATCHES "^  ([A-Za-z0-9_/]+)")
    list(APPEND rows "${suite}.${CMAKE_MATCH_1}")
    list(LENGTH rows count)
    if(count EQUAL batch_size)
      korvane_add_batch()
      set(rows "")
    endif()
  endif()
endforeach()
korvane_add_batch()

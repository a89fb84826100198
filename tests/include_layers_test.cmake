# Checks the layer check (include_layers.cmake) itself on the small tree include_layers_fixture/:
# as the tree is, with includes that stay in their layer or go down in every form, it must pass;
# on a copy with one upward include added, in each form, it must fail and name that include.
# Run as: cmake -DSOURCE_DIR=<the source tree> -DSCRATCH=<a directory of its own> -P include_layers_test.cmake
if(NOT SOURCE_DIR OR NOT SCRATCH)
  message(FATAL_ERROR "SOURCE_DIR and SCRATCH must be set")
endif()
set(fixture ${SOURCE_DIR}/tests/include_layers_fixture)

# Runs the check on `tree`; sets `passed` to TRUE or FALSE and `output` to what it said.
function(check tree)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DMIN_SOURCES=1
                          -P ${SOURCE_DIR}/tests/include_layers.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    set(passed TRUE PARENT_SCOPE)
  else()
    set(passed FALSE PARENT_SCOPE)
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
check(${fixture})
if(NOT passed)
  string(APPEND failures "\n  the fixture as it is, with no upward include, fails:\n${output}")
endif()

# Each case: the file that gains the line, the line, and what the check must report.
set(cases
  "screens/start_screen.cc" "#include \"convert/conversion_pass.h\""
  "screens/start_screen.cc includes convert/conversion_pass.h"
  "runtime/console.cc" "#include <app/main_routine.h>"
  "runtime/console.cc includes app/main_routine.h"
  "screens/start_screen.cc" "#include \"../convert/conversion_pass.h\""
  "screens/start_screen.cc includes convert/conversion_pass.h"
  "runtime/platform/terminal.h" "#  include \"../console.h\""
  "runtime/platform/terminal.h includes runtime/console.h")
list(LENGTH cases length)
math(EXPR last "${length} - 1")
foreach(first RANGE 0 ${last} 3)
  math(EXPR second "${first} + 1")
  math(EXPR third "${first} + 2")
  list(GET cases ${first} file)
  list(GET cases ${second} line)
  list(GET cases ${third} report)
  set(tree ${SCRATCH}/case-${first})
  file(REMOVE_RECURSE ${tree})
  file(COPY ${fixture}/ DESTINATION ${tree})
  file(APPEND ${tree}/${file} "${line}\n")
  check(${tree})
  if(passed)
    string(APPEND failures "\n  ${file} with ${line} passes")
  elseif(NOT output MATCHES "${report}")
    string(APPEND failures "\n  ${file} with ${line} fails without naming it:\n${output}")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "The layer check is wrong:${failures}")
endif()
message(STATUS "The layer check passes the fixture and fails each upward include added to it.")

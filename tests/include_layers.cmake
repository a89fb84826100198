# Fails when a source of the program includes a header of a layer above its own. The layers, from
# the bottom: runtime/platform/ (which includes only itself), runtime/, screens/, convert/, app/.
# The DOS program's freestanding base (runtime/platform/dos/) lies in the platform, and may include
# runtime/ too, as a C++ library's run-time would: it answers the library's failure hooks with
# RunErrors.
# The fake platform (runtime/platform/fake/) sits on the platform and is for the tests alone, as
# are tests/, fuzz/ and bench/: no source of the program includes them. Unit tests (*_test.cc)
# may include anything. Every form of include counts: in quotes or angle brackets, from the top
# of the tree or by a path relative to the includer's folder ("../convert/conversion_pass.h").
# Run as: cmake -DSOURCE_DIR=<the source tree> [-DMIN_SOURCES=<n>] -P include_layers.cmake
# MIN_SOURCES (20 unless given) guards against checking the wrong tree.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
if(NOT DEFINED MIN_SOURCES)
  set(MIN_SOURCES 20)
endif()

# The layer of a path inside the source tree: its rank, -1 outside the program's folders. The
# most specific folder comes first.
function(layer_of path result)
  set(rank -1)
  if(path MATCHES "^(tests|fuzz|bench)/")
    set(rank 100)
  elseif(path MATCHES "^runtime/platform/fake/")
    set(rank 50)

  elseif(path MATCHES "^runtime/platform/")
    set(rank 0)
  elseif(path MATCHES "^runtime/")
    set(rank 1)
  elseif(path MATCHES "^screens/")
    set(rank 2)
  elseif(path MATCHES "^convert/")
    set(rank 3)
  elseif(path MATCHES "^app/")
    set(rank 4)
  endif()
  set(${result} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cc
     ${SOURCE_DIR}/screens/*.h ${SOURCE_DIR}/screens/*.cc
     ${SOURCE_DIR}/convert/*.h ${SOURCE_DIR}/convert/*.cc
     ${SOURCE_DIR}/runtime/*.h ${SOURCE_DIR}/runtime/*.cc)
set(upward "")
set(checked 0)
foreach(source IN LISTS sources)
  if(source MATCHES "_test\\.cc$")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  layer_of(${source} own)
  if(source MATCHES "^runtime/platform/dos/")
    set(own 1)
  endif()
  # The fake platform may include the platform and itself, as the platform may include itself.
  if(own EQUAL 50)
    set(own 0)
    set(may_include_fake TRUE)
  else()
    set(may_include_fake FALSE)
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  get_filename_component(folder ${source} DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
    # A path relative to the includer's folder, when it names a file there or goes up by "..",
    # is taken as the path from the top of the tree that it names.
    if(header MATCHES "^\\.\\.?/" OR EXISTS ${SOURCE_DIR}/${folder}/${header})
      cmake_path(SET header NORMALIZE "${folder}/${header}")
    endif()
    layer_of(${header} theirs)
    if(theirs EQUAL 50 AND may_include_fake)
      set(theirs 0)
    endif()
    if(theirs GREATER own)
      string(APPEND upward "\n  ${source} includes ${header}")
    endif()
  endforeach()
endforeach()

if(checked LESS MIN_SOURCES)
  message(FATAL_ERROR "Only ${checked} sources found under ${SOURCE_DIR}: the wrong tree?")
endif()
if(upward)
  message(FATAL_ERROR "Includes of a layer above the includer's own:${upward}")
endif()
message(STATUS "${checked} sources checked: every include stays in its layer or goes down.")

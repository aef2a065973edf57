# keel_add_filter(NAME SOURCES src... [LIBS lib...])
#
# Builds lib<NAME>.so from the filter's own sources, the filter core and the
# libraries named.  The folder's exports.map is the export definition: it
# lets out the four entry points and hides everything else, so no two
# filters loaded into one host can see each other's state.
function(keel_add_filter name)
  cmake_parse_arguments(F "" "EXPORTS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_EXPORTS)
    set(F_EXPORTS ${CMAKE_CURRENT_SOURCE_DIR}/exports.map)
  endif()
  add_library(${name} SHARED ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} filtercore kernel)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${F_EXPORTS})
  # clang leaves the sanitizer runtime to the executable, so a fuzzing
  # build's filters have undefined symbols by design.
  if(NOT KEEL_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${F_EXPORTS}
    # The exports live in the filter core archive; pull them in.
    -Wl,-u,WEP -Wl,-u,NRVGEMB -Wl,-u,LIBMAIN -Wl,-u,NRVG)
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# keel_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...])
#
# One GoogleTest executable; every test case becomes a CTest test.  Tests
# find the shared sample files through KEEL_CORPUS and the built programs
# through KEEL_BIN_DIR / KEEL_LIB_DIR.
set(KEEL_CORPUS_DIR "${CMAKE_SOURCE_DIR}/../shared/corpus" CACHE PATH
    "Folder of the shared sample files")
function(keel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KEEL_CORPUS="${KEEL_CORPUS_DIR}"
    KEEL_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    KEEL_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
    KEEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# keel_depends_on_filters(TARGET): TARGET loads every filter this tree builds
# at run time, so they are built before it.
function(keel_depends_on_filters target)
  foreach(filter IN LISTS KEEL_FILTER_NAMES)
    if(TARGET ${filter})
      add_dependencies(${target} ${filter})
    endif()
  endforeach()
endfunction()

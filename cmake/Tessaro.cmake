# The time limit of every test, in seconds: a hung test fails within
# minutes instead of at CTest's default of 1500 s. Tests under Wine (a cross
# build's, and the end-to-end suite against Tessaro.exe) get more, since
# Wine starts slowly.
set(TESSARO_TEST_TIMEOUT 300 CACHE STRING "Time limit of each native test, in seconds")
set(TESSARO_WINE_TEST_TIMEOUT 900 CACHE STRING "Time limit of each test that runs under Wine, in seconds")
# Sanitized builds run several times slower (the run tests take about two
# thirds of the native limit under ASan and under TSan): three times the
# limit for their native tests.
set(tessaro_native_timeout ${TESSARO_TEST_TIMEOUT})
if(TESSARO_SANITIZE)
  math(EXPR tessaro_native_timeout "3 * ${TESSARO_TEST_TIMEOUT}")
endif()
if(CMAKE_CROSSCOMPILING)
  set(tessaro_component_timeout ${TESSARO_WINE_TEST_TIMEOUT})
else()
  set(tessaro_component_timeout ${tessaro_native_timeout})
endif()

# tessaro_component(<name> [DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Builds the static library <name> from every .cpp file of the calling folder,
# leaving out unit tests (*_test.cpp) and the sources of the other platform
# (*-posix.cpp on Windows, *-win32.cpp elsewhere). When tests are enabled, the
# folder's *_test.cpp files (for this platform) form the test program
# <name>_test, registered with CTest, linked with TEST_DEPS as well.
function(tessaro_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;TEST_DEPS" ${ARGN})
  if(WIN32)
    set(other_platform "-posix(_test)?\\.cpp$")
  else()
    set(other_platform "-win32(_test)?\\.cpp$")
  endif()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "${other_platform}")
  set(tests ${sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})

  if(TESSARO_TESTS AND tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} tessaro_testsupport GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name}_test)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${tessaro_component_timeout})
  endif()
endfunction()

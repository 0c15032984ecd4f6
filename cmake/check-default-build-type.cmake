# cmake -DSOURCE=<dir> -DBINARY=<dir> [-DGENERATOR=<name>] -P check-default-build-type.cmake
#
# Configures the project in BINARY without CMAKE_BUILD_TYPE and fails unless
# a single-configuration generator chose Release.
file(REMOVE_RECURSE "${BINARY}")
set(generator_args)
if(GENERATOR)
  set(generator_args -G "${GENERATOR}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" ${generator_args} -DTESSARO_TESTS=OFF
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring without a build type failed")
endif()
file(STRINGS "${BINARY}/CMakeCache.txt" build_type REGEX "^CMAKE_BUILD_TYPE:")
file(REMOVE_RECURSE "${BINARY}")
if(NOT build_type MATCHES "=Release$")
  message(FATAL_ERROR "without a build type the build is '${build_type}', not Release")
endif()

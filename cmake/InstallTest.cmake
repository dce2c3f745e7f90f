# Installs a built ostrel into a scratch prefix, then builds and runs the out-of-tree consumer in
# CONSUMER_DIR twice: through find_package(ostrel) and through pkg-config with a plain compiler
# command; also compiles each installed header on its own. Fails on the first step that fails.
#
#   cmake -DBUILD_DIR=<ostrel build> -DCONSUMER_DIR=<dir> -DWORK_DIR=<scratch> -DVERSION=<x.y.z>
#         -DPKGCONFIG_DIR=<relative to prefix> -DGENERATOR=<generator> -DCXX=<compiler>
#         [-DCONFIG=<config>] [-DCXX_FLAGS=<flags>] [-DLINKER_FLAGS=<flags>]
#         -P InstallTest.cmake
#
# CXX_FLAGS and LINKER_FLAGS are the library build's own (a sanitizer build needs its consumers
# compiled and linked with the same -fsanitize flags).
cmake_minimum_required(VERSION 3.25)

foreach(required BUILD_DIR CONSUMER_DIR WORK_DIR VERSION PKGCONFIG_DIR GENERATOR CXX)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "InstallTest.cmake: ${required} not set")
  endif()
endforeach()

function(run_step what)
  execute_process(COMMAND ${ARGN} COMMAND_ECHO STDOUT RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result})")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run_step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# The command-line tool, when the build made it, is installed into bin/ and runs from there.
if(EXISTS ${BUILD_DIR}/tool/ostrel)
  file(WRITE ${WORK_DIR}/tool-input.json "{\"a\": [1, 2]}")
  run_step("running the installed tool" ${prefix}/bin/ostrel json get
           ${WORK_DIR}/tool-input.json /a/1)
endif()

# 1. CMake package.
set(cmake_build ${WORK_DIR}/find-package)
run_step("configuring the find_package consumer"
         ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cmake_build} -G ${GENERATOR}
         -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${CONFIG}
         "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
         -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
         -DOSTREL_EXPECTED_VERSION=${VERSION} -DOSTREL_EXPECTED_PREFIX=${prefix})
run_step("building the find_package consumer" ${CMAKE_COMMAND} --build ${cmake_build} ${config_args})
file(GLOB_RECURSE cmake_consumer LIST_DIRECTORIES false ${cmake_build}/consumer ${cmake_build}/consumer.exe)
if(NOT cmake_consumer)
  message(FATAL_ERROR "no consumer executable under ${cmake_build}")
endif()
list(GET cmake_consumer 0 cmake_consumer)
run_step("running the find_package consumer" ${cmake_consumer})

# 2. pkg-config, with nothing from CMake between the .pc file and the compiler.
find_program(pkg_config NAMES pkg-config pkgconf)
if(NOT pkg_config)
  message(FATAL_ERROR "pkg-config not found (scripts/install-deps.sh installs it)")
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/${PKGCONFIG_DIR})
foreach(query modversion cflags libs)
  execute_process(COMMAND ${pkg_config} --${query} ostrel OUTPUT_VARIABLE pc_${query}
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config --${query} ostrel failed (${result})")
  endif()
endforeach()
if(NOT pc_modversion STREQUAL VERSION)
  message(FATAL_ERROR "ostrel.pc says version '${pc_modversion}', expected '${VERSION}'")
endif()
separate_arguments(pc_cflags UNIX_COMMAND "${pc_cflags}")
separate_arguments(pc_libs UNIX_COMMAND "${pc_libs}")
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
separate_arguments(linker_flags UNIX_COMMAND "${LINKER_FLAGS}")
# Every installed header compiles on its own, and every one whose operations throw makes the
# exception type visible, caught as a standard exception.
file(GLOB installed_headers RELATIVE ${prefix}/include/ostrel ${prefix}/include/ostrel/*.h)
if(NOT installed_headers)
  message(FATAL_ERROR "no headers installed under ${prefix}/include/ostrel")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/headers)
set(headers_that_throw_nothing Log.h IMFDefect.h IMFLimits.h)
foreach(header IN LISTS installed_headers)
  set(check ${WORK_DIR}/headers/${header}.cpp)
  # Headers whose operations throw nothing need not bring Exception with them.
  if(header IN_LIST headers_that_throw_nothing)
    file(WRITE ${check} "#include <ostrel/${header}>\n")
  else()
    file(WRITE ${check} "#include <ostrel/${header}>\n#include <type_traits>\n"
         "static_assert(std::is_base_of_v<std::exception, ostrel::Exception>);\n")
  endif()
  run_step("compiling <ostrel/${header}> alone"
           ${CXX} -std=c++20 ${cxx_flags} -Wall -Wextra -Wpedantic -Werror ${pc_cflags} -fsyntax-only
           ${check})
endforeach()

set(pc_consumer ${WORK_DIR}/pkg-config/consumer)
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config)
run_step("building the pkg-config consumer"
         ${CXX} -std=c++20 ${cxx_flags} -Wall -Wextra -Wpedantic -Werror ${pc_cflags}
         ${CONSUMER_DIR}/main.cpp -o ${pc_consumer} ${linker_flags} ${pc_libs})
run_step("running the pkg-config consumer" ${pc_consumer})

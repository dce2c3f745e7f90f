# Compiles one source file with -fsyntax-only and checks the outcome: with EXPECT "pass" it must
# compile; with EXPECT "fail" it must not, and the compiler's messages must match ERROR_REGEX (so
# that a typo cannot pass for the rejection under test).
#
#   cmake -DCXX=<compiler> -DSOURCE=<file> -DEXPECT=pass|fail [-DDEFINE=<macro>]
#         [-DERROR_REGEX=<regex>] [-DINCLUDES=<dir>|<dir>...] [-DCXX_FLAGS=<flags>]
#         -P CompileCheck.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required CXX SOURCE EXPECT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "CompileCheck.cmake: ${required} not set")
  endif()
endforeach()

set(arguments -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror)
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
list(APPEND arguments ${flags})
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
foreach(dir IN LISTS include_dirs)
  if(dir)
    list(APPEND arguments -I${dir})
  endif()
endforeach()
if(DEFINE)
  list(APPEND arguments -D${DEFINE})
endif()

execute_process(COMMAND ${CXX} ${arguments} ${SOURCE} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(EXPECT STREQUAL "pass")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "expected ${SOURCE} to compile${DEFINE}:\n${out}")
  endif()
elseif(EXPECT STREQUAL "fail")
  if(result EQUAL 0)
    message(FATAL_ERROR "expected ${SOURCE} not to compile with ${DEFINE}, but it did")
  endif()
  if(ERROR_REGEX AND NOT out MATCHES "${ERROR_REGEX}")
    message(FATAL_ERROR "${SOURCE} with ${DEFINE} failed, but not with /${ERROR_REGEX}/:\n${out}")
  endif()
  message(STATUS "rejected as expected (${DEFINE})")
else()
  message(FATAL_ERROR "CompileCheck.cmake: EXPECT must be pass or fail")
endif()

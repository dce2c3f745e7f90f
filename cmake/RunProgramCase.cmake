# Runs one program case in a fresh directory and compares its output byte for byte.
#
#   cmake -DPROGRAM=<exe> -DCASE_DIR=<dir> -DWORK_DIR=<dir> -P RunProgramCase.cmake
#
# CASE_DIR holds:
#   before/         files copied into the empty working directory first (optional)
#   run<N>.stdout   the exact standard output of run N (runs 1, 2, ... as many as there are)
#   run<N>.files/   files that must exist with exactly these bytes after run N (optional)
# Every run must exit with status 0.
foreach(var PROGRAM CASE_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(IS_DIRECTORY "${CASE_DIR}/before")
  file(COPY "${CASE_DIR}/before/" DESTINATION "${WORK_DIR}")
endif()

set(run 1)
set(failures "")
while(EXISTS "${CASE_DIR}/run${run}.stdout")
  execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${WORK_DIR}"
                  OUTPUT_FILE "${WORK_DIR}/.run${run}.stdout" ERROR_VARIABLE stderr_text
                  RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    list(APPEND failures "run ${run}: exit status ${status}; stderr: ${stderr_text}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${CASE_DIR}/run${run}.stdout"
                          "${WORK_DIR}/.run${run}.stdout" RESULT_VARIABLE differs)
  if(differs)
    file(READ "${WORK_DIR}/.run${run}.stdout" got)
    list(APPEND failures "run ${run}: standard output differs; got:\n${got}")
  endif()
  if(IS_DIRECTORY "${CASE_DIR}/run${run}.files")
    file(GLOB expected_files RELATIVE "${CASE_DIR}/run${run}.files" "${CASE_DIR}/run${run}.files/*")
    foreach(name IN LISTS expected_files)
      if(NOT EXISTS "${WORK_DIR}/${name}")
        list(APPEND failures "run ${run}: ${name} was not left behind")
        continue()
      endif()
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${CASE_DIR}/run${run}.files/${name}"
                              "${WORK_DIR}/${name}" RESULT_VARIABLE differs)
      if(differs)
        file(READ "${WORK_DIR}/${name}" got)
        list(APPEND failures "run ${run}: ${name} differs; got:\n${got}")
      endif()
    endforeach()
  endif()
  math(EXPR run "${run} + 1")
endwhile()

if(run EQUAL 1)
  message(FATAL_ERROR "no run1.stdout in ${CASE_DIR}")
endif()
if(failures)
  string(JOIN "\n" text ${failures})
  message(FATAL_ERROR "${text}")
endif()

# Our compile options, applied PRIVATE to our own targets only: the warning flags, and source file
# names relative to the source tree in __FILE__ and the source locations that Exception records
# ("lib/ZString.cpp", not the build machine's absolute path).
function(ostrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                                           -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  if(OSTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

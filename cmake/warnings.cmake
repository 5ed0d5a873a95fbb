# Project targets build with warnings as errors. g++ 12 reports false string-overflow and
# restrict warnings inside std::string at -O2 and above, so those two stay plain warnings; in
# optimised builds (-O2, -O3) it also reports false array-bounds ones there, for instance for
# `"text" + std::string(...)`, and false maybe-uninitialized ones inside std::string and
# std::optional after inlining. clang (the fuzz build) knows neither of the two.
# The string-overflow one comes with every inlined `"text" + std::string` of an optimised build
# (a memcpy "bound between 9223372036854775810 and 18446744073709551615"), twenty lines each and
# hundreds of lines in all: optimised builds do not report it.
function(sarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=stringop-overflow -Wno-error=restrict>
    $<$<CONFIG:Release,RelWithDebInfo>:-Wno-error=array-bounds -Wno-error=maybe-uninitialized>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release,RelWithDebInfo>>:-Wno-stringop-overflow>)
endfunction()

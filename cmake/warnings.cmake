# Project targets build with warnings as errors. g++ 12 reports false string-overflow and
# restrict warnings inside std::string at -O2 and above, so those two stay plain warnings; in
# optimised builds (-O2, -O3) it also reports false array-bounds ones there, for instance for
# `"text" + std::string(...)`, and false maybe-uninitialized ones inside std::string and
# std::optional after inlining. clang (the fuzz build) knows neither of the two.
function(sarn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=stringop-overflow -Wno-error=restrict>
    $<$<CONFIG:Release,RelWithDebInfo>:-Wno-error=array-bounds -Wno-error=maybe-uninitialized>)
endfunction()

# Heavy headers shared by most translation units of a target. -fpch-preprocess lets ccache cache
# compilations that use the precompiled header.
function(sarn_pch target)
  # The fuzz build compiles a few dozen files with clang, whose precompiled headers ccache
  # cannot reuse without further flags; it does without.
  if(SARN_FUZZ)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE
    <nlohmann/json.hpp> <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray>
    <qcoro/qcorotask.h> <functional> <memory> <optional> <string> <vector>)
  target_compile_options(${target} PRIVATE -fpch-preprocess)
endfunction()

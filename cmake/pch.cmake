# Heavy headers shared by most translation units of a target. -fpch-preprocess lets ccache cache
# compilations that use the precompiled header.
function(sarn_pch target)
  target_precompile_headers(${target} PRIVATE
    <nlohmann/json.hpp> <QtCore/QObject> <QtCore/QString> <QtCore/QByteArray>
    <qcoro/qcorotask.h> <functional> <memory> <optional> <string> <vector>)
  target_compile_options(${target} PRIVATE -fpch-preprocess)
endfunction()

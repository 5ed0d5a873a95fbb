# Where the cross-built Windows dependencies of the current versions live; sourced by the
# Windows build scripts. The key of the cache folder changes with any recorded version and with
# the mingw-w64 compiler and headers, so an old cache is never mixed with new versions.
WIN_DEPS_FILE="$ROOT/scripts/windows-deps.txt"
WIN_DEPS_CACHE="${SARN_WINDOWS_DEPS_CACHE:-$HOME/.cache/sarn-windows-deps}"
WIN_DEPS_KEY="$({
  grep -v '^#' "$WIN_DEPS_FILE"
  x86_64-w64-mingw32-g++-posix --version 2>/dev/null | head -n 1
  dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev 2>/dev/null
} | sha256sum | cut -c1-12)"
WIN_DEPS_ROOT="$WIN_DEPS_CACHE/$WIN_DEPS_KEY"
WIN_PREFIX="$WIN_DEPS_ROOT/prefix"

# dep_version <source package>: its recorded version.
dep_version() {
  awk -v n="$1" '$1 == n { print $2 }' "$WIN_DEPS_FILE"
}

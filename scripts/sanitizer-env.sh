# The sanitizer settings of the test runs; sourced by scripts/test, and by hand to run a test
# binary of the sanitizer build directly.
_sarn_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$_sarn_root/testing/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$_sarn_root/testing/ubsan.supp"
unset _sarn_root

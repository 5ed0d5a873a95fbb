// A library that does nothing but exist: the host's test loads copies of it from chosen folders
// to see where a library named without a path is looked for.
extern "C" __declspec(dllexport) int sarn_probe() { return 42; }

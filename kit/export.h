#pragma once
// Marks a C function that a shared library (the app library, the IM core library) exports: the
// only symbols such a library shows, through symbol visibility on Linux and as a DLL export on
// Windows (where the visibility attribute does not exist).
#ifdef _WIN32
#define SARN_C_EXPORT extern "C" __declspec(dllexport)
#else
#define SARN_C_EXPORT extern "C" __attribute__((visibility("default")))
#endif

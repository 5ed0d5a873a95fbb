#pragma once

#include <string>
#include <vector>

namespace wirrel::win32 {

// The longest argument converted, in UTF-16 units; the rest of a longer one is cut off.
inline constexpr int kMaxArgumentUnits = 32767;

// UTF-8 of at most the first kMaxArgumentUnits units of `wide`; "" for null and for text that is
// not valid UTF-16 (an unpaired surrogate).
std::string WideToUtf8(const wchar_t *wide);

// The arguments of `commandLine` after the program name, each through WideToUtf8, so that one
// that cannot be converted stays in its place as "".
std::vector<std::string> EntryArgumentsOf(const wchar_t *commandLine);
// The same for the process's own command line.
std::vector<std::string> CollectEntryArguments();

} // namespace wirrel::win32

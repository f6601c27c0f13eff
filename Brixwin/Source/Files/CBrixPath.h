#pragma once

#include <string>

// Windows path text: prefix stripping, the folding of GetFullPathNameW and the find functions' wildcards.
// All work on UTF-8 text.

namespace Brixwin
{
// Path kinds that CreateFileW accepts (anything but the device namespace).
inline constexpr int kBrixPathProcessingWin32API = 3;

// Removes a "\\\\?\\", "\\\\.\\" or UNC prefix in place and answers its kind: 0 Win32 namespace, 3 plain, 4
// device namespace.
int BrixPathTestAndStripPrefix(std::string& path);

// Folds "/" to "\\", "\\.\\" and doubled separators, and ".." parts. False, with the text unchanged, when ".."
// would climb above the first part (the drive).
bool BrixPathNormalise(std::string& path);
bool BrixPathResolveDoubleDot(std::string& path);

// Whether a name matches a pattern of '*' and '?' wildcards, without regard to case.
bool BrixMatchFilename(const std::string& pattern, const std::string& name);
} // namespace Brixwin

#pragma once

// Small std::string helpers of the base library.

#include <string>
#include <vector>

namespace YOK
{

// Formats with the emulated C runtime's MSVC rules; at most 16,382 characters.
std::string stlPrintf(const char* format, ...);
// A copy with every byte passed through tolower (bytes above 0x7F unchanged).
std::string stlToLower(const std::string& s);
// Splits text at every character of delimiters into out (emptied first). Flags bit 0: each run of k >= 2
// delimiters adds k - 1 empty entries at its place.
void stlStringSplit(const std::string& text, const std::string& delimiters, std::vector<std::string>& out,
                    int flags);

} // namespace YOK

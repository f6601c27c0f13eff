#pragma once

#include <string>
#include <vector>

// Windows path text: prefix stripping, the folding of GetFullPathNameW and the find functions' wildcards.
// All work on UTF-8 text; the part splitter on narrow or wide text alike.

namespace Brixwin
{
// Path kinds that CreateFileW accepts (anything but the device namespace).
inline constexpr int kBrixPathProcessingWin32API = 3;

// Removes a "\\\\?\\", "\\\\.\\" or UNC prefix in place and answers its kind: 0 Win32 namespace, 3 plain, 4
// device namespace.
int BrixPathTestAndStripPrefix(std::string& path);

// Folds "/" to "\\" and doubled separators, drops every "." part and lets every ".." part climb one folder.
// False, with the text unchanged, when ".." would climb above the first part (the drive).
bool BrixPathNormalise(std::string& path);
bool BrixPathResolveDoubleDot(std::string& path);

// The parts of a backslash-separated path, without the empty parts a leading or trailing backslash leaves.
template <typename Char>
std::vector<std::basic_string<Char>> BrixPathSplitParts(const std::basic_string<Char>& path)
{
    std::vector<std::basic_string<Char>> parts;
    for (size_t at = 0;;)
    {
        const size_t end = path.find(Char('\\'), at);
        parts.push_back(path.substr(at, end == path.npos ? path.npos : end - at));
        if (end == path.npos)
            break;
        at = end + 1;
    }
    if (!parts.empty() && parts.front().empty())
        parts.erase(parts.begin());
    if (!parts.empty() && parts.back().empty())
        parts.pop_back();
    return parts;
}

// Whether a name matches a pattern of '*' and '?' wildcards, without regard to case.
bool BrixMatchFilename(const std::string& pattern, const std::string& name);
} // namespace Brixwin

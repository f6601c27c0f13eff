/*
 * Strips Windows path prefixes, folds separators and "." and ".." parts, and matches names against
 * '*' and '?' wildcards without regard to case. BrixPathNormalise collapses separators on a copy,
 * then hands it to BrixPathResolveDoubleDot, which splits it into parts, walks them from the right
 * and joins what is left. BrixMatchFilename lower-cases both texts and runs a memoised recursive
 * match over them.
 */
#include "Files/CBrixPath.h"

#include <NString.h>

#include <vector>

namespace Brixwin
{
namespace
{
// Replaces every non-overlapping occurrence, left to right, in one pass.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement)
{
    std::string out;
    size_t at = 0;
    for (size_t found; (found = text.find(search, at)) != std::string::npos; at = found + search.size())
        out.append(text, at, found - at).append(replacement);
    out.append(text, at, std::string::npos);
    text = std::move(out);
}

bool IsDriveAbsolute(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}
} // namespace

int BrixPathTestAndStripPrefix(std::string& path)
{
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\')
        return 3;
    // "\\\\server\\share" has no backslash at index 3, so only the two leading backslashes go,
    // leaving "server\\share".
    if (path.size() < 4 || path[3] != '\\')
    {
        path.erase(0, 2); // a UNC name: relative from here on
        return 3;
    }
    if (path[2] == '.')
    {
        path.erase(0, 4);
        return 4;
    }
    if (path[2] == '?')
    {
        // "\\\\?\\UNC\\srv\\x" loses its first seven characters and keeps the backslash:
        // "\\srv\\x".
        if (path.compare(4, 4, "UNC\\") == 0)
        {
            path.erase(0, 7);
            return 3;
        }
        path.erase(0, 4);
        return 0;
    }
    return 3;
}

bool BrixPathResolveDoubleDot(std::string& path)
{
    const bool leadingSeparator = !path.empty() && path.front() == '\\';
    // The size check keeps a lone "\\" from counting as both leading and trailing.
    const bool trailingSeparator = path.size() > 1 && path.back() == '\\';
    std::vector<std::string> parts = BrixPathSplitParts(path);
    // "." names the folder it stands in, wherever it stands: dropped before any ".." counts its parts.
    std::erase(parts, std::string("."));

    size_t pending = 0;
    size_t nearestKept = parts.size();
    // `pending` counts unmatched ".." parts seen so far, and `nearestKept` is the leftmost kept
    // part to their right. For [a,x,b,..,..,c], b only lowers `pending` to 1, then x erases x
    // through the second "..", leaving [a,c]. Part 0 is never consumed, and a ".." with no part
    // left of it stays.
    for (size_t i = parts.size(); i-- > 0;)
    {
        if (parts[i] == "..")
            ++pending;
        else if (pending == 0)
            nearestKept = i;
        else if (i == 0)
            return false;
        else if (pending == 1)
        {
            parts.erase(parts.begin() + std::ptrdiff_t(i), parts.begin() + std::ptrdiff_t(nearestKept));
            pending = 0;
            nearestKept = i;
        }
        else
            --pending;
    }

    std::string out = leadingSeparator ? "\\" : "";
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i != 0)
            out += '\\';
        out += parts[i];
    }
    // "C:\\a\\.." keeps the drive's backslash; a trailing separator given stays.
    if ((trailingSeparator || (IsDriveAbsolute(out) && parts.size() == 1)) && (out.empty() || out.back() != '\\'))
        out += '\\';
    path = std::move(out);
    return true;
}

bool BrixPathNormalise(std::string& path)
{
    std::string text = path;
    ReplaceAll(text, "/", "\\");
    // Collapsing doubled separators would turn a UNC "\\\\srv" into "\\srv", so one backslash is
    // put back afterwards.
    const bool unc = text.compare(0, 2, "\\\\") == 0;
    ReplaceAll(text, "\\\\", "\\");
    if (unc)
        text = '\\' + text;
    if (!BrixPathResolveDoubleDot(text))
        return false;
    path = std::move(text);
    return true;
}

namespace
{
// Memoised over (pattern position, name position): a pattern of many stars stays quadratic.
struct MatchState
{
    const std::string& pattern;
    const std::string& name;
    std::vector<signed char> memo;

    bool Match(size_t p, size_t n)
    {
        // Memo slots hold -1 for unknown, 0 for no match and 1 for a match.
        signed char& known = memo[p * (name.size() + 1) + n];
        if (known >= 0)
            return known != 0;
        bool result;
        if (p == pattern.size())
            result = n == name.size();
        else if (pattern[p] == '*')
        {
            // A star that ends the pattern matches whatever is left of the name at once.
            result = p + 1 == pattern.size();
            for (size_t k = n; !result && k <= name.size(); ++k)
                result = Match(p + 1, k);
        }
        else if (pattern[p] == '?')
            result = Match(p + 1, n < name.size() ? n + 1 : n);
        else
            result = n < name.size() && pattern[p] == name[n] && Match(p + 1, n + 1);
        known = result ? 1 : 0;
        return result;
    }
};
} // namespace

bool BrixMatchFilename(const std::string& pattern, const std::string& name)
{
    // An empty pattern matches nothing, not even an empty name.
    if (pattern.empty())
        return false;
    const std::string lowerPattern = NString(pattern).GetLower().GetStdString();
    const std::string lowerName = NString(name).GetLower().GetStdString();
    MatchState state{lowerPattern, lowerName, {}};
    state.memo.assign((lowerPattern.size() + 1) * (lowerName.size() + 1), -1);
    return state.Match(0, 0);
}
} // namespace Brixwin

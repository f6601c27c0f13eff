/*
 * Cleans a path lexically. It splits the text into components between separators, keeps a stack
 * that ".." pops, and joins the stack behind a prefix made of the drive and the root. The char*
 * form rewrites the caller's buffer. The NString form copies the text into a std::string,
 * normalises that buffer in place and trims it to the returned length.
 */
#include "NPathUtilities.h"

#include <string>
#include <string_view>
#include <vector>

size_t NPathUtilities::Normalise(char* path, size_t length, NPathStyle style)
{
    if (path == nullptr || length == 0)
        return 0;

    const bool windows = style == NPathStyle::Windows;
    const char separator = windows ? '\\' : '/';
    auto isSeparator = [windows](char c) { return c == '/' || (windows && c == '\\'); };

    std::string_view input(path, length);
    std::string prefix;
    size_t at = 0;
    // Only a ':' in the second character marks a drive. "C:foo" keeps "C:" and stays relative.
    if (windows && length >= 2 && input[1] == ':')
    {
        prefix.push_back(input[0]);
        prefix.push_back(':');
        at = 2;
    }
    const bool absolute = at < length && isSeparator(input[at]);
    if (absolute)
        prefix += separator;

    std::vector<std::string_view> parts;
    while (at < length)
    {
        while (at < length && isSeparator(input[at]))
            ++at;
        const size_t start = at;
        while (at < length && !isSeparator(input[at]))
            ++at;
        const std::string_view part = input.substr(start, at - start);
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            // ".." pops a real component. After another ".." (possible only in relative paths) it
            // is pushed instead, so "a/../../b" becomes "../b" and "/../b" becomes "/b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }

    // With no components left, the result is just the prefix, so "/a/.." gives "/" and "a/.."
    // gives an empty path.
    std::string result = prefix;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            result += separator;
        result.append(parts[i]);
    }
    // The result never grows: every kept byte was in the input, separators only shrink.
    result.copy(path, result.size());
    if (result.size() < length)
        path[result.size()] = '\0';
    return result.size();
}

NString NPathUtilities::Normalise(const NString& path, NPathStyle style)
{
    std::string text = path.GetStdString();
    text.resize(Normalise(text.data(), text.size(), style));
    return NString(text);
}

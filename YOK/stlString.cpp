/*
 * String helpers: a printf into a fixed stack buffer, a lowercase copy that changes only ASCII
 * bytes, and a splitter that walks alternating runs of delimiters and tokens.
 */
#include "stlString.h"

#include <brixwin_stdio.h>

#include <cctype>
#include <cstdarg>

namespace YOK
{

std::string stlPrintf(const char* format, ...)
{
    char buffer[16384];
    va_list args;
    va_start(args, format);
    const int n = brixwin_vsnprintf(buffer, 16383, format, args);
    va_end(args);
    // A cut text fills the limit without a terminator; keep one byte of it for the terminator.
    buffer[n >= 0 && n <= 16382 ? n : 16382] = 0;
    return buffer;
}

std::string stlToLower(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80)
            c = static_cast<char>(std::tolower(u));
    }
    return out;
}

void stlStringSplit(const std::string& text, const std::string& delimiters, std::vector<std::string>& out,
                    int flags)
{
    out.clear();
    // With no delimiters the whole text is one token, and an empty text gives no entries.
    if (delimiters.empty())
    {
        if (!text.empty())
            out.push_back(text);
        return;
    }
    const bool keepEmpty = (flags & 1) != 0;
    size_t i = 0;
    const size_t n = text.size();
    bool anyToken = false;
    while (i < n)
    {
        const size_t runStart = i;
        while (i < n && delimiters.find(text[i]) != std::string::npos)
            ++i;
        const size_t run = i - runStart;
        // A text of only delimiters gives an empty result even with bit 0 set; otherwise a run at
        // the start or end counts like a run between tokens.
        if (i >= n && !anyToken)
            break; // only delimiters: nothing at all
        // Example with "," and bit 0: ",,a,b" gives "", "a", "b", and "a,," gives "a", ""; without
        // the bit no empty entries appear.
        if (keepEmpty && run >= 2)
            out.insert(out.end(), run - 1, std::string());
        if (i >= n)
            break;
        const size_t tokenStart = i;
        while (i < n && delimiters.find(text[i]) == std::string::npos)
            ++i;
        out.push_back(text.substr(tokenStart, i - tokenStart));
        anyToken = true;
    }
}

} // namespace YOK

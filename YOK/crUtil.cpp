/*
 * Small helpers: fixed-point HSB-to-RGB conversion, per-channel colour interpolation, the index of
 * the highest set bit, and the file name and extension within a path. ScanFileName walks the text
 * from its end and tries each run of digits as a line number. It accepts the first run whose
 * separator and preceding extension match.
 */
#include "crUtil.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace YOK
{

uint32_t HSBtoRGB(uint32_t hsb)
{
    const uint32_t hue = (hsb >> 20) & 0x3FF;
    const uint32_t s = (hsb >> 10) & 0x3FF;
    const uint32_t v = hsb & 0x3FF;
    // Brightness drops from 10 bits to 8, so v of 1023 becomes 255.
    const uint32_t V = v >> 2;
    auto pack = [](uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF); };
    if (s == 0)
        return pack(V, V, V);
    // Each sector spans 170 hue units, so hue 0 to 1019 gives sectors 0 to 5; hue 1020 to 1023
    // reaches the default case.
    const uint32_t sector = hue / 170;
    const uint32_t f = s * (hue % 170) / 170;
    // Shifting right by 12 divides by 1024 for the 10-bit saturation scale and by 4 for the 8-bit
    // output. For example, s = 512 and v = 1020 give 522,240 >> 12 = 127.
    const uint32_t p = ((1024 - s) * v) >> 12;
    const uint32_t q = ((1024 - f) * v) >> 12;
    const uint32_t t = ((1024 - s + f) * v) >> 12;
    switch (sector)
    {
    case 0:
        return pack(V, t, p);
    case 1:
        return pack(q, V, p);
    case 2:
        return pack(p, V, t);
    case 3:
        return pack(p, q, V);
    case 4:
        return pack(t, p, V);
    case 5:
        return pack(V, p, q);
    default:
        return 0;
    }
}

uint32_t LerpRGB(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float ca = float((a >> shift) & 0xFF);
        const float cb = float((b >> shift) & 0xFF);
        // All four bytes are blended, alpha included. The int cast truncates, and a t outside 0 to
        // 1 is cut to its low 8 bits by the mask.
        const int c = int((cb - ca) * t + ca);
        out |= (uint32_t(c) & 0xFF) << shift;
    }
    return out;
}

int LeftMost(uint32_t x)
{
    int index = 0;
    // Counts the shifts until x is empty; 40 (binary 101000) gives 5.
    while (x >>= 1)
        ++index;
    return index;
}

const char* GetFileExtension(const char* path)
{
    if (path == nullptr || *path == 0)
        return nullptr;
    // The last dot may sit in a directory name when the file name itself has none.
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

const char* GetFileName(const char* path)
{
    if (path == nullptr || *path == 0)
        return nullptr;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsFileNameChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // The range 0x41 to 0x7F takes the letters and the punctuation among them, backslash and
    // underscore included. Space and '-' are not accepted. Digits, '.', '/' and ':' are added, so
    // a drive prefix stays part of the name.
    return (u >= 0x41 && u <= 0x7F) || IsDigit(c) || c == '.' || c == '/' || c == ':';
}

} // namespace

const char* ScanFileName(const char* text, const char* extension, char* file, int& line, char** rest)
{
    if (rest != nullptr)
        *rest = nullptr;
    if (text == nullptr || extension == nullptr)
        return nullptr;
    const std::ptrdiff_t n = std::ptrdiff_t(std::strlen(text));
    const std::ptrdiff_t extLen = std::ptrdiff_t(std::strlen(extension));
    for (std::ptrdiff_t i = n - 1; i >= 0; --i)
    {
        // A candidate starts only at the last digit of a run, one not followed by another digit.
        if (!IsDigit(text[i]) || (i + 1 < n && IsDigit(text[i + 1])))
            continue;
        const std::ptrdiff_t end = i + 1; // one past the number
        std::ptrdiff_t start = i;
        while (start > 0 && IsDigit(text[start - 1]))
            --start;
        // The outer loop's decrement then resumes just before this number, so a rejected run is
        // not rescanned.
        i = start; // the loop continues before this number
        std::ptrdiff_t k = start - 1;
        while (k >= 0 && IsBlank(text[k]))
            --k;
        if (k < 0 || (text[k] != ':' && text[k] != '('))
            continue;
        const bool paren = text[k] == '(';
        std::ptrdiff_t after = end;
        if (paren)
        {
            while (after < n && IsBlank(text[after]))
                ++after;
            if (after >= n || text[after] != ')')
                continue;
            ++after;
        }
        std::ptrdiff_t nameEnd = k; // one past the file name
        while (nameEnd > 0 && IsBlank(text[nameEnd - 1]))
            --nameEnd;
        // The extension must end exactly where the blanks before the separator begin.
        if (nameEnd < extLen || std::strncmp(text + nameEnd - extLen, extension, size_t(extLen)) != 0)
            continue;
        // A run longer than 11 digits ends the search with null; earlier references are not tried.
        if (end - start > 11)
            return nullptr;
        line = std::atoi(text + start);
        std::ptrdiff_t nameStart = nameEnd;
        while (nameStart > 0 && IsFileNameChar(text[nameStart - 1]))
            --nameStart;
        if (file != nullptr)
        {
            // The file buffer must hold the name plus its terminator; the copy has no other bound.
            std::memcpy(file, text + nameStart, size_t(nameEnd - nameStart));
            file[nameEnd - nameStart] = 0;
        }
        if (rest != nullptr)
            *rest = const_cast<char*>(text + after);
        return text + nameStart;
    }
    return nullptr;
}

} // namespace YOK

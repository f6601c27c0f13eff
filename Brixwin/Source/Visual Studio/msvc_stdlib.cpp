/*
 * C runtime number conversions, string helpers, environment lookup, a per-thread rand, and fixed
 * answers for floating-point control, new-mode and bit-scan calls. The _itoa family shares
 * WriteDigits and Magnitude. strtol and strtoul fold the host's wider results into 32-bit ranges,
 * and rand keeps its state per thread.
 */
#include <brixwin_stdlib.h>

#include "System/CBrixEnvironment.h"
#include "Text/BrixCodePage.h"
#include "Visual Studio/msvc_wchar.h"

#include <NString.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Digits of `value` in `radix`, most significant first, after an optional '-'.
void WriteDigits(char* buffer, uint32_t value, unsigned radix, bool negative)
{
    // 32 digits is the most a 32-bit value can need, in radix 2. The caller's buffer must hold the
    // digits, an optional sign and the terminator, up to 34 bytes.
    char reversed[33];
    size_t n = 0;
    do
    {
        // Digits come out least significant first and are copied back in reverse: 255 in radix 16
        // gives "ff", and 0 gives "0".
        reversed[n++] = kDigits[value % radix];
        value /= radix;
    } while (value != 0);
    if (negative)
        *buffer++ = '-';
    while (n > 0)
        *buffer++ = reversed[--n];
    *buffer = 0;
}

bool ValidRadix(int radix)
{
    return radix >= 2 && radix <= 36;
}

uint32_t Magnitude(int32_t value)
{
    // Negating in unsigned arithmetic covers INT32_MIN too: -2147483648 gives 2147483648.
    return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

struct RandState
{
    bool made = false;
    uint32_t holding = 1;
};
// Each thread has its own generator state, which starts as if seeded with 1.
thread_local RandState tRandState;

uint32_t& GetBrixwinRandHolding()
{
    if (!tRandState.made)
    {
        tRandState.made = true;
        tRandState.holding = 1;
    }
    return tRandState.holding;
}

constexpr unsigned kDefaultControlWord = 0x8001F;
} // namespace

extern "C" {
const char* brixwin_getenv(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const void* text = nullptr;
    // The name is decoded with the multibyte encoding and the value is asked for in that same
    // encoding; any nonzero status answers null.
    const NString key(name, std::strlen(name), GetBrixMultiByteEncoding());
    if (CBrixEnvironment::GetEnvironment(key, &text, GetBrixMultiByteEncoding()) != 0)
        return nullptr;
    return static_cast<const char*>(text);
}

char* strupr(char* text)
{
    if (text != nullptr)
        for (char* p = text; *p != 0; ++p)
            *p = char(std::toupper(*p)); // bytes 0x80 and above go in negative and come back unchanged
    return text;
}

char* strlwr(char* text)
{
    if (text != nullptr)
        for (char* p = text; *p != 0; ++p)
            *p = char(std::tolower(*p));
    return text;
}

// Radix 10 prints a sign. Any other valid radix prints the value's 32-bit two's-complement
// pattern, so -1 in radix 16 is "ffffffff". A radix outside 2 to 36 leaves buffer untouched.
char* _itoa(int value, char* buffer, int radix)
{
    if (radix == 10)
        WriteDigits(buffer, Magnitude(value), 10, value < 0);
    else if (ValidRadix(radix))
        WriteDigits(buffer, uint32_t(value), unsigned(radix), false);
    return buffer;
}

char* _ltoa(LONG value, char* buffer, int radix)
{
    // Here a negative value gets a sign in every radix, so -255 in radix 16 is "-ff".
    if (ValidRadix(radix))
        WriteDigits(buffer, Magnitude(value), unsigned(radix), value < 0);
    return buffer;
}

char* _ultoa(ULONG value, char* buffer, int radix)
{
    if (ValidRadix(radix))
        WriteDigits(buffer, value, unsigned(radix), false);
    return buffer;
}

char* _gcvt(double value, int digits, char* buffer)
{
    // digits is the count of significant digits: 3.14159 with 3 gives "3.14".
    std::sprintf(buffer, "%.*g", digits, value);
    return buffer;
}

WCHAR* wcsupr(WCHAR* text)
{
    if (text == nullptr)
        return text;
    const size_t length = vodir_wcslen_2(text);
    const std::u16string_view input(text, length);
    // Runs between the ß characters are upper-cased whole; each ß stays ß instead of becoming "SS".
    std::u16string upper;
    size_t runStart = 0;
    for (size_t i = 0; i <= length; ++i)
    {
        if (i < length && text[i] != u'\u00DF')
            continue;
        upper += NString(input.substr(runStart, i - runStart)).GetUpper().GetUTF16();
        if (i < length)
            upper += u'\u00DF';
        runStart = i + 1;
    }
    // At most the original length is written back and the terminator is not touched, so the text
    // never grows.
    std::copy_n(upper.begin(), std::min(length, upper.size()), text);
    return text;
}

char* brixwin_strdup(const char* text)
{
    if (text == nullptr)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

size_t brixwin_strnlen(const char* text, size_t maximum)
{
    size_t n = 0;
    // Stops at maximum even when no terminator is seen, so text only needs to be readable that
    // far.
    while (n < maximum && text[n] != 0)
        ++n;
    return n;
}

int memcpy_s(void* destination, size_t destinationSize, const void* source, size_t count)
{
    // Errors come back as return codes rather than through errno, and on ERANGE nothing is copied.
    if (destination == nullptr || source == nullptr)
        return EINVAL;
    if (destinationSize < count)
        return ERANGE;
    std::memcpy(destination, source, count);
    return 0;
}

ULONG brixwin_strtoul(const char* text, char** end, int base)
{
    // Parsing as signed 64-bit makes a leading minus wrap: "-1" gives 0xFFFFFFFF. Magnitudes of
    // 2^32 or more, and strtoll's own underflow, set ERANGE and give 0xFFFFFFFF. errno is never
    // cleared here.
    const long long v = std::strtoll(text, end, base);
    constexpr long long kLimit = 1LL << 32;
    if (v == LLONG_MIN || v >= kLimit || v <= -kLimit)
        errno = ERANGE;
    if (v >= 0)
        return v < kLimit ? ULONG(v) : 0xFFFFFFFFu;
    return v > -kLimit ? ULONG(uint64_t(v)) : 0xFFFFFFFFu;
}

LONG brixwin_strtol(const char* text, char** end, int base)
{
    const long v = std::strtol(text, end, base);
    // On a host with 64-bit long, "3000000000" is clamped to INT32_MAX and sets ERANGE.
    const long clamped = std::clamp<long>(v, INT32_MIN, INT32_MAX);
    if (clamped != v)
        errno = ERANGE;
    return LONG(clamped);
}

char* brixwin_strncat(char* destination, const char* source, size_t count)
{
    return std::strncat(destination, source, count);
}

void brixwin_srand(unsigned seed)
{
    GetBrixwinRandHolding() = seed;
}

int brixwin_rand(void)
{
    uint32_t& s = GetBrixwinRandHolding();
    // One linear congruential step; the answer is bits 16 to 30, so it runs from 0 to 32767. From
    // seed 1 the first value is 41.
    s = s * 214013u + 2531011u;
    return int((s >> 16) & 0x7FFF);
}

int brixwin_system(const char*)
{
    // No command is ever run; every call fails with EPERM.
    errno = EPERM;
    return -1;
}

// Both control-word arguments are ignored: the x87 word is always reported as kDefaultControlWord
// and the SSE word as 0.
int __control87_2(unsigned, unsigned, unsigned* x87, unsigned* sse)
{
    if (x87 != nullptr)
        *x87 = kDefaultControlWord;
    if (sse != nullptr)
        *sse = 0;
    return 1;
}

unsigned _controlfp(unsigned, unsigned)
{
    return kDefaultControlWord;
}

int _set_new_mode(int mode)
{
    // Modes 0 and 1 are accepted without any effect, and both return 0.
    if (mode == 0 || mode == 1)
        return 0;
    errno = EINVAL;
    return -1;
}

int _callnewh(size_t)
{
    return 0;
}
}

unsigned char _BitScanForward(DWORD* index, DWORD mask)
{
    // A zero mask returns 0 and leaves *index as it was; 0x18 gives index 3.
    if (mask == 0)
        return 0;
    *index = DWORD(std::countr_zero(mask));
    return 1;
}

unsigned char _BitScanForward(unsigned long* index, DWORD mask)
{
    DWORD value = 0;
    const unsigned char found = _BitScanForward(&value, mask);
    // As in the DWORD form, *index is written only when a bit was found.
    if (found != 0)
        *index = value;
    return found;
}

unsigned char _BitScanReverse(DWORD* index, DWORD mask)
{
    *index = DWORD(31 - std::countl_zero(mask)); // 0xFFFFFFFF for a mask of 0
    // 0x18 gives index 4.
    return mask != 0 ? 1 : 0;
}

unsigned char _BitScanReverse(unsigned long* index, DWORD mask)
{
    DWORD value = 0;
    // *index is written even when the mask is zero.
    const unsigned char found = _BitScanReverse(&value, mask);
    *index = value;
    return found;
}

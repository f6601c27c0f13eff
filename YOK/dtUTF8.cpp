/*
 * Converts between UTF-8 and UTF-16 text and steps through UTF-8 by character. ReadChar decodes
 * one UTF-8 character for ToWchar, FromWchar encodes code points back, and a full output range is
 * reported by returning the ErrBufferOverflow pointer.
 */
#include "dtUTF8.h"

#include <vector>

namespace YOK
{
namespace UTF8
{

const char* const ErrBufferOverflow = "UTF8 buffer overflow";

namespace
{

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsContinuation(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Reads one character at text (not at its terminator) and advances text past it. A sequence cut short by
// the terminator or by a byte that does not continue it, an over-long lead (0xF8-0xFF), a stray
// continuation byte and a value above U+10FFFF all read as the replacement character.
char32_t ReadChar(const unsigned char*& text)
{
    const unsigned char lead = *text++;
    if (lead < 0x80)
        return lead;
    if (IsContinuation(lead) || lead >= 0xF8)
        return kReplacement;
    // The lead byte gives the length: 0xC0-0xDF start two bytes, 0xE0-0xEF three, 0xF0-0xF7 four,
    // and 0x7F >> n keeps the lead's value bits. Example: E2 82 AC gives n = 3, the lead
    // contributes 0x2, and the two continuations build 0x82 and then 0x20AC.
    const int n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t value = lead & (0x7F >> n);
    for (int i = 1; i < n; ++i)
    {
        // A byte that does not continue the sequence is left unread, so it is decoded as the next
        // character; the terminator stops here too because 0 is not a continuation byte.
        if (!IsContinuation(*text))
            return kReplacement;
        value = value << 6 | (*text++ & 0x3F);
    }
    return value > 0x10FFFF ? kReplacement : value;
}

} // namespace

uint32_t GetCharsCount(const char* text)
{
    uint32_t count = 0;
    for (auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        count += !IsContinuation(*p);
    return count;
}

const char* Advance(const char* text, int count)
{
    auto* p = reinterpret_cast<const unsigned char*>(text);
    // Forward, each step moves past one byte and then past its continuation bytes; backward, each
    // step moves back until it reaches a byte that is not a continuation.
    if (count >= 0)
    {
        for (; count > 0; --count)
        {
            ++p;
            while (IsContinuation(*p))
                ++p;
        }
    }
    else
    {
        for (; count < 0; ++count)
        {
            do
                --p;
            while (IsContinuation(*p));
        }
    }
    return reinterpret_cast<const char*>(p);
}

const char* ToWchar(const char* text, char16_t* out, const char16_t* outEnd, uint32_t count)
{
    // AllChars converts through the terminator whatever the text holds; counting characters first could
    // disagree with the decoding of malformed text and leave the output unterminated.
    const bool all = count == AllChars;
    // A count of zero converts nothing and writes no terminator.
    if (count == 0)
        return nullptr;
    auto* p = reinterpret_cast<const unsigned char*>(text);
    while (out != outEnd)
    {
        if (*p == 0)
        {
            *out = 0;
            return nullptr;
        }
        const char32_t c = ReadChar(p);
        // Example: U+1F600 leaves 0xF600 after subtracting 0x10000, giving the pair 0xD83D,
        // 0xDE00.
        if (c >= 0x10000)
        {
            // Both units must fit; otherwise nothing of this character is written.
            if (outEnd - out < 2)
                return ErrBufferOverflow;
            *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
        {
            *out++ = static_cast<char16_t>(c);
        }
        // A surrogate pair counts as one character; stopping on the count writes no terminator.
        if (!all && --count == 0)
            return nullptr;
    }
    return ErrBufferOverflow;
}

const char* FromWchar(const char16_t* text, char* out, const char* outEnd, uint32_t* written)
{
    char* const start = out;
    for (const char16_t* p = text;; ++p)
    {
        char32_t c = *p;
        // Only a high surrogate directly followed by a low one is combined; p[1] is at most the
        // terminator, since p itself holds a surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        // Bytes needed: up to U+007F one, up to U+07FF two, up to U+FFFF three, above that four.
        // Overflow is reported before any byte of the character is written, and written is then
        // not set.
        const int n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (outEnd - out < n)
            return ErrBufferOverflow;
        switch (n)
        {
            case 1:
                *out++ = static_cast<char>(c);
                break;
            case 2:
                *out++ = static_cast<char>(0xC0 | c >> 6);
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
                break;
            case 3:
                *out++ = static_cast<char>(0xE0 | c >> 12);
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
                break;
            default:
                *out++ = static_cast<char>(0xF0 | c >> 18);
                *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (c & 0x3F));
                break;
        }
        // The terminator has just been encoded as one zero byte, so written counts it.
        if (c == 0)
            break;
    }
    if (written)
        *written = static_cast<uint32_t>(out - start);
    return nullptr;
}

std::string FromWchar(const char16_t* text, const char** error)
{
    size_t length = 0;
    while (text[length])
        ++length;
    // Each UTF-16 unit needs at most three bytes (a pair of units needs four), so 4 * length + 1
    // bytes always hold the result and its terminator.
    std::vector<char> buffer(4 * length + 1);
    const char* result = FromWchar(text, buffer.data(), buffer.data() + buffer.size(), nullptr);
    if (error)
        *error = result;
    // The string ends at the converted terminator.
    return std::string(buffer.data());
}

} // namespace UTF8
} // namespace YOK

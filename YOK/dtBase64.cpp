/*
 * Encodes bytes as Base64 text in lines of fixed width and decodes such text back. Decoding uses a
 * reverse table built at compile time. The table maps each byte to its value, to the pad value 64,
 * or to skip. Groups of four values are flushed into three bytes, and pads lower the count.
 */
#include "dtBase64.h"

#include <array>

namespace YOK
{
namespace Base64
{

const char mimeTable[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

namespace
{

constexpr int kPad = 64;
constexpr int kSkip = -1;

// Value of each byte in mimeTable, kSkip for bytes outside it.
constexpr std::array<int8_t, 256> MakeReverse()
{
    std::array<int8_t, 256> r{};
    for (auto& v : r)
        v = kSkip;
    // This table must match mimeTable. Position 64 maps '=' to kPad.
    const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    for (int i = 0; i < 65; ++i)
        r[static_cast<unsigned char>(table[i])] = static_cast<int8_t>(i);
    return r;
}

constexpr std::array<int8_t, 256> kReverse = MakeReverse();

} // namespace

std::string Encode(const void* data, uint32_t size, bool escapedBreaks)
{
    std::string out;
    if (size == 0)
        return out;
    const auto* in = static_cast<const unsigned char*>(data);
    // Four characters per started group of three bytes, so 5 bytes give 8 characters. The reserve
    // adds room for the line breaks.
    const uint64_t chars = (uint64_t(size) + 2) / 3 * 4;
    out.reserve(static_cast<size_t>(chars + chars / 74 * 2 + 2));

    auto put = [&](char c)
    {
        out.push_back(c);
        // The size checked includes earlier breaks. After the first break, lines hold 75
        // characters, or 74 with escaped breaks.
        if (out.size() % 76 == 0)
        {
            if (escapedBreaks)
                out.push_back('\\');
            out.push_back('\n');
        }
    };

    for (uint32_t i = 0; i < size; i += 3)
    {
        const uint32_t left = size - i;
        const uint32_t b0 = in[i];
        const uint32_t b1 = left > 1 ? in[i + 1] : 0;
        const uint32_t b2 = left > 2 ? in[i + 2] : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        put(mimeTable[(v >> 18) & 63]);
        put(mimeTable[(v >> 12) & 63]);
        // One byte left gives two pads, two bytes left give one.
        put(left > 1 ? mimeTable[(v >> 6) & 63] : '=');
        put(left > 2 ? mimeTable[v & 63] : '=');
    }
    return out;
}

uint32_t Decode(const char* text, void* out, uint32_t outSize)
{
    auto* dst = static_cast<unsigned char*>(out);
    uint32_t stored = 0; // bytes produced so far, stored while below outSize
    uint32_t result = 0;
    uint32_t group = 0;
    int inGroup = 0, pads = 0;

    auto flush = [&]()
    {
        // A group of pad characters alone yields nothing; pads never take more than the group gave, so the
        // count cannot wrap on surplus "=".
        if (pads < inGroup)
        {
            // A short group is shifted up as if padded. Values 16 and 16 followed by two pads make
            // 0x410000, of which one byte is counted.
            group <<= 6 * (4 - inGroup);
            const unsigned char bytes[3] = {static_cast<unsigned char>(group >> 16),
                                            static_cast<unsigned char>(group >> 8),
                                            static_cast<unsigned char>(group)};
            for (unsigned char b : bytes)
            {
                // All three bytes of a group are written while room remains. Out may therefore
                // receive up to two bytes beyond the returned count.
                if (dst && stored < outSize)
                    dst[stored] = b;
                ++stored;
            }
            result += 3 - static_cast<uint32_t>(pads < 3 ? pads : 3);
        }
        group = 0;
        inGroup = pads = 0;
    };

    if (!text)
        return 0;
    for (const char* p = text; *p; ++p)
    {
        const int v = kReverse[static_cast<unsigned char>(*p)];
        // Line breaks, backslashes and any other bytes outside the alphabet are passed over.
        if (v == kSkip)
            continue;
        if (v == kPad)
            ++pads;
        // A pad adds six zero bits so the group keeps its alignment.
        group = group << 6 | static_cast<uint32_t>(v == kPad ? 0 : v);
        if (++inGroup == 4)
            flush();
    }
    if (inGroup > 0)
        flush();
    return result;
}

} // namespace Base64
} // namespace YOK

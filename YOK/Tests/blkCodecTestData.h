/*
 * Generates reproducible test pages of three kinds (random, word-built text and repeating runs)
 * plus their mix. It also gives a writer and a reader for bit streams packed most significant bit
 * first, so tests can build and take apart codec streams without the codec itself.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Deterministic page contents for the codec tests.
namespace CodecTestData
{

using Bytes = std::vector<unsigned char>;

inline Bytes Random(size_t n, uint32_t seed = 1)
{
    Bytes b(n);
    // A seed of 0 still starts from the nonzero state 1.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte takes bits 11 to 18 of the shift-xor state.
        c = static_cast<unsigned char>(x >> 11);
    }
    return b;
}

inline Bytes Text(size_t n)
{
    static const char* words[] = {"the ",   "city ",      "builds ", "roads ",  "and ",   "farms, ",
                                  "while ", "merchants ", "trade ",  "grain. ", "Walls ", "rise\n"};
    Bytes b;
    uint32_t x = 7;
    while (b.size() < n)
    {
        // The last word is cut off as soon as n bytes exist, so the length is exact.
        x = x * 1103515245u + 12345u;
        for (const char* w = words[(x >> 16) % 12]; *w && b.size() < n; ++w)
            b.push_back(static_cast<unsigned char>(*w));
    }
    return b;
}

inline Bytes Repetitive(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i / 64) % 3 == 0 ? 0 : "grid"[i % 4]);
    return b;
}

// Thirds of text, repetitive and random bytes, as a typical saved page.
inline Bytes Mixed(size_t n)
{
    const size_t third = n / 3;
    Bytes b = Text(third);
    const Bytes r = Repetitive(third);
    b.insert(b.end(), r.begin(), r.end());
    // The last part takes the remainder, so n = 10 gives 3 + 3 + 4 bytes.
    const Bytes z = Random(n - 2 * third, 99);
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

// Builds most-significant-bit-first streams by hand.
struct BitBuilder
{
    Bytes bytes;
    size_t bits = 0;

    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<unsigned char>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// Reads most-significant-bit-first streams bit by bit; past the end reads zeros and sets overrun.
struct BitParser
{
    const Bytes& bytes;
    size_t bits = 0;
    bool overrun = false;

    uint32_t Get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bits)
        {
            const size_t byte = bits / 8;
            // overrun stays set once any bit past the end has been asked for.
            if (byte >= bytes.size())
                overrun = true;
            v = v << 1 | (byte < bytes.size() ? (bytes[byte] >> (7 - bits % 8)) & 1 : 0);
        }
        return v;
    }
};

} // namespace CodecTestData

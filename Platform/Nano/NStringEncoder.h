#pragma once

#include "NData.h"
#include "NStringEncoding.h"
#include "NanoTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Called for each invalid input sequence with its bytes; returns the code point put in its place.
// A value above U+10FFFF drops the sequence instead.
using NStringEncoderReplacement = std::function<char32_t(const uint8_t* bytes, size_t size)>;

inline constexpr char32_t kNUnicodeReplacement = 0xFFFD;
inline constexpr char32_t kNUnicodeMax = 0x10FFFF;

// Converts text between any two encodings.
//
// Invalid input becomes U+FFFD (or what the replacement hook answers); characters the output encoding cannot
// hold become '?'. The output always ends with the output encoding's terminator: one is appended unless the
// converted text already ends with one, so a terminated input gives exactly one terminator.
class NStringEncoder
{
  public:
    NStringEncoder() = default;

    void SetReplacement(NStringEncoderReplacement replacement) { mReplacement = std::move(replacement); }

    // Converts `srcSize` bytes. Fails with kNErrParam for an unknown encoding or a null source with a size,
    // kNErrMemory when the output cannot grow; `dst` is then empty.
    NStatus Convert(NStringEncoding srcEncoding, const void* src, size_t srcSize, NStringEncoding dstEncoding,
                    NData& dst);

    // Counts of the last conversion: invalid input sequences replaced, characters output as '?'.
    size_t GetInvalidCount() const { return mInvalidCount; }
    size_t GetUnmappableCount() const { return mUnmappableCount; }

    // Decodes to code points (no terminator added). Invalid input is replaced as above.
    NStatus Decode(NStringEncoding encoding, const void* src, size_t srcSize, std::u32string& codePoints);

    // Encodes code points (no terminator added). Unmappable characters become '?'.
    NStatus Encode(const std::u32string& codePoints, NStringEncoding encoding, NData& dst);

  private:
    bool Replace(const uint8_t* bytes, size_t size, std::u32string& out);

    NStringEncoderReplacement mReplacement;
    size_t mInvalidCount = 0;
    size_t mUnmappableCount = 0;
};

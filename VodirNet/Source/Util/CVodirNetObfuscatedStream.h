#pragma once

#include "NFileHandle.h"
#include "NanoTypes.h"

#include <cstdint>

// A scrambled byte stream over an open file: a feedback scrambler keyed by a linear generator. A file is
// written, and read back, as one continuous stream from its first byte.
class CVodirNetObfuscatedStream
{
  public:
    CVodirNetObfuscatedStream(NFileHandle& file, int modulus, int addend, int multiplier, int seed,
                              unsigned char feedback);

    // In chunks of at most 256 bytes; true when everything was written.
    bool Write(const void* data, unsigned long size);
    // Bytes read and unscrambled; 0 on failure.
    unsigned long Read(void* buffer, unsigned long size);
    bool HasFinished() const;

  private:
    uint8_t NextKey();

    NFileHandle& mFile;
    NStatus mStatus = kNoErr;
    int32_t mModulus;
    int32_t mAddend;
    int32_t mMultiplier;
    int32_t mKey;
    uint8_t mFeedback;
};

#pragma once

#include "NData.h"
#include "NFile.h"
#include "NFileHandle.h"
#include "NString.h"
#include "NanoTypes.h"

#include <cstdint>

// A whole-file store in the cache folder: a 4-byte signature, four zero bytes, then the data scrambled with a
// key table. The owner sets every parameter; the same operation scrambles and unscrambles.
class CVodirNetScrambledCache
{
  public:
    // Status codes; 0 is success. kNErrParam: too short or a wrong header.
    NStatus WriteScrambled(const NData& data);
    NStatus ReadScrambled(NData& data);
    NStatus GetFile(bool createFolder, NFile& out);

    NData Scramble(const NData& data) const;
    // The scrambled data after a checked header, from an open file.
    NStatus Read(NData& scrambled, NFileHandle& file);

    int32_t mMultiplier = 1;
    int32_t mAddend = 1;
    int32_t mModulus = 0;
    int32_t mStartPosition = 0;
    const uint8_t* mKeyTable = nullptr; // at least mModulus bytes
    NString mFileName;
    const uint8_t* mSignature = nullptr; // 4 bytes
};

#pragma once

#include "NData.h"

// SHA-1 digests. `digest` always becomes 20 bytes; null bytes or a negative length hash as empty.
class CCryptoSHA
{
  public:
    static void CalculateSHA1(const unsigned char* bytes, int length, NData& digest);
    static void CalculateSHA1(const NData& data, NData& digest);
};

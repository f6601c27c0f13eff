#include "Crypto/CCryptoRNG.h"

#include <crypto++/osrng.h>

CryptoPP::RandomNumberGenerator& CCryptoRNG::Get()
{
    // AutoSeededRandomPool draws 32 bytes from the operating system when it is made.
    static CryptoPP::AutoSeededRandomPool sPool;
    return sPool;
}

/*
 * Computes SHA-1 digests, sizing the output buffer before Final writes into it.
 */
#include "Crypto/CCryptoSHA.h"

#include <crypto++/sha.h>

void CCryptoSHA::CalculateSHA1(const unsigned char* bytes, int length, NData& digest)
{
    CryptoPP::SHA1 hash;
    // A zero length also skips Update, which yields the digest of empty input.
    if (bytes != nullptr && length > 0)
        hash.Update(bytes, size_t(length));
    digest.SetSize(CryptoPP::SHA1::DIGESTSIZE);
    hash.Final(digest.GetMutableData());
}

void CCryptoSHA::CalculateSHA1(const NData& data, NData& digest)
{
    CryptoPP::SHA1 hash;
    hash.Update(data.GetData(), data.GetSize());
    digest.SetSize(CryptoPP::SHA1::DIGESTSIZE);
    hash.Final(digest.GetMutableData());
}

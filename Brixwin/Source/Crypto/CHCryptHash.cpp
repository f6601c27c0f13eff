/*
 * Maps a CryptoAPI algorithm id to a Crypto++ hash object, and keeps that object alive for the
 * handle's lifetime. Create gives null for any id outside the seven it handles. It never builds an
 * object without a digest. AddData feeds bytes to the digest. GetValue finishes it into the
 * caller's buffer, and the digest then starts over with no data.
 */
#include "Crypto/CHCryptHash.h"

#include <crypto++/md2.h>
#include <crypto++/md4.h>
#include <crypto++/md5.h>
#include <crypto++/sha.h>

namespace
{
std::unique_ptr<CryptoPP::HashTransformation> MakeHash(ALG_ID algID)
{
    switch (algID)
    {
    case CALG_MD2:
        return std::make_unique<CryptoPP::Weak1::MD2>();
    case CALG_MD4:
        return std::make_unique<CryptoPP::Weak1::MD4>();
    case CALG_MD5:
        return std::make_unique<CryptoPP::Weak1::MD5>();
    case CALG_SHA1:
        return std::make_unique<CryptoPP::SHA1>();
    case CALG_SHA_256:
        return std::make_unique<CryptoPP::SHA256>();
    case CALG_SHA_384:
        return std::make_unique<CryptoPP::SHA384>();
    case CALG_SHA_512:
        return std::make_unique<CryptoPP::SHA512>();
    default:
        return nullptr;
    }
}
} // namespace

CHCryptHash* CHCryptHash::Create(ALG_ID algID)
{
    auto hash = MakeHash(algID);
    return hash ? new CHCryptHash(algID, std::move(hash)) : nullptr;
}

CHCryptHash::CHCryptHash(ALG_ID algID, std::unique_ptr<CryptoPP::HashTransformation> hash)
    : CHObject(kHandleTypeCryptHash, NString()), mAlgID(algID), mHash(std::move(hash))
{
}

CHCryptHash::~CHCryptHash() = default;

DWORD CHCryptHash::GetSize() const
{
    // Gives 0 when no digest object is held.
    return mHash ? DWORD(mHash->DigestSize()) : 0;
}

void CHCryptHash::GetValue(BYTE* buffer)
{
    mHash->Final(buffer); // Final restarts the digest
}

void CHCryptHash::AddData(const BYTE* data, size_t length)
{
    // A zero length never reaches Update, so null data with no length is harmless.
    if (length > 0)
        mHash->Update(data, length);
}

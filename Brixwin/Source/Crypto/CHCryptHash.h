#pragma once

#include "System/CHObject.h"

#include <wincrypt.h>

#include <memory>

namespace CryptoPP
{
class HashTransformation;
}

// A message digest in progress, for one of the MD2, MD4, MD5, SHA-1 and SHA-2 algorithm ids.
class CHCryptHash : public CHObject
{
  public:
    // Null for an algorithm id that is not a supported digest.
    static CHCryptHash* Create(ALG_ID algID);

    ALG_ID GetAlgID() const { return mAlgID; }
    // The digest size in bytes.
    DWORD GetSize() const;
    // Writes GetSize() bytes of digest and restarts with no data.
    void GetValue(BYTE* buffer);
    void AddData(const BYTE* data, size_t length);

  private:
    CHCryptHash(ALG_ID algID, std::unique_ptr<CryptoPP::HashTransformation> hash);
    ~CHCryptHash() override;

    const ALG_ID mAlgID;
    std::unique_ptr<CryptoPP::HashTransformation> mHash;
};

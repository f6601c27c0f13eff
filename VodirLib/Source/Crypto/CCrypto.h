#pragma once

#include "NData.h"
#include "NString.h"

#include <cstdint>

// How Encrypt and Decrypt pad a message.
enum ECryptoPaddingMode : int32_t
{
    kECryptoPaddingModeNone = 0,
    kECryptoPaddingModePKCS1 = 1, // PKCS #1 v1.5, the only mode Encrypt and Decrypt accept
};

// A key holder with the four public-key operations. Keys are DER bytes: public keys as SubjectPublicKeyInfo
// (Encrypt, Verify), private keys as PKCS #8 PrivateKeyInfo (Decrypt, Sign). The operations only answer
// true or false; a failed one leaves its output untouched. One thread at a time.
class CCrypto
{
  public:
    CCrypto() = default;
    CCrypto(const CCrypto&) = default;
    CCrypto& operator=(const CCrypto&) = default;
    virtual ~CCrypto();

    virtual bool Encrypt(const NData& plain, NData& cipher) = 0;
    virtual bool Decrypt(const NData& cipher, NData& plain) = 0;
    virtual bool Sign(const NData& message, NData& signature) = 0;
    virtual bool Verify(const NData& signature, const NData& message) = 0;

    // Characters outside the Base64 alphabet (line breaks, spaces) are skipped. False leaves `out` untouched.
    static bool DecodeBase64(const NString& text, NData& out);

    void SetKey(const NData& key) { mKey = key; }
    const NData& GetKey() const { return mKey; }
    void SetPaddingMode(ECryptoPaddingMode mode) { mPaddingMode = mode; }
    ECryptoPaddingMode GetPaddingMode() const { return mPaddingMode; }

  protected:
    NData mKey;
    NData mReserved;
    ECryptoPaddingMode mPaddingMode = kECryptoPaddingModeNone;
};

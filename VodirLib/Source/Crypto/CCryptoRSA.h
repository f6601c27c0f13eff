#pragma once

#include "Crypto/CCrypto.h"

// RSA over the stored key: PKCS #1 v1.5 encryption, and PKCS #1 v1.5 signatures with SHA-1. Each call loads
// the key anew; nothing is cached.
class CCryptoRSA : public CCrypto
{
  public:
    // Padding mode 1 only; any other mode answers false.
    bool Encrypt(const NData& plain, NData& cipher) override;
    bool Decrypt(const NData& cipher, NData& plain) override;
    // The padding mode is not consulted by the signature operations.
    bool Sign(const NData& message, NData& signature) override;
    // True only when `signature` is a valid signature of `message` under the stored public key.
    bool Verify(const NData& signature, const NData& message) override;
};

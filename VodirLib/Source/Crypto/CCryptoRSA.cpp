/*
 * Runs RSA operations over the DER-encoded key held by the base class. Each operation parses that
 * key into a fresh Crypto++ key object and pipes the input through a Crypto++ filter chain into a
 * string, which is then copied into the output buffer. Every library exception is caught and
 * reported as false, so a bad key, a wrong key kind or an oversized input never propagates.
 */
#include "Crypto/CCryptoRSA.h"

#include "Crypto/CCryptoRNG.h"

#include <crypto++/filters.h>
#include <crypto++/queue.h>
#include <crypto++/rsa.h>
#include <crypto++/sha.h>

#include <string>

namespace
{
template <typename Key>
void LoadKey(Key& key, const NData& der)
{
    // The whole DER blob goes into a queue and MessageEnd closes it, so Load sees one complete
    // message. A malformed or wrong-kind key throws here, and each caller turns that into false.
    CryptoPP::ByteQueue queue;
    queue.Put(der.GetData(), der.GetSize());
    queue.MessageEnd();
    key.Load(queue);
}

// SetData replaces the output's contents, so any earlier bytes in `out` are not kept.
void CopyOut(const std::string& bytes, NData& out)
{
    out.SetData(bytes.size(), bytes.data());
}
} // namespace

bool CCryptoRSA::Encrypt(const NData& plain, NData& cipher)
{
    if (mPaddingMode != kECryptoPaddingModePKCS1)
        return false;
    try
    {
        CryptoPP::RSA::PublicKey key;
        LoadKey(key, mKey);
        // A message longer than the key allows makes the filter throw. Because padding is random,
        // the same plaintext gives a different ciphertext on each call.
        CryptoPP::RSAES_PKCS1v15_Encryptor encryptor(key);
        std::string result;
        CryptoPP::StringSource source(plain.GetData(), plain.GetSize(), true,
                                      new CryptoPP::PK_EncryptorFilter(CCryptoRNG::Get(), encryptor,
                                                                       new CryptoPP::StringSink(result)));
        CopyOut(result, cipher);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool CCryptoRSA::Decrypt(const NData& cipher, NData& plain)
{
    if (mPaddingMode != kECryptoPaddingModePKCS1)
        return false;
    try
    {
        CryptoPP::RSA::PrivateKey key;
        LoadKey(key, mKey);
        // Ciphertext that does not match the key size, or that has bad padding, throws inside the
        // filter chain and is answered with false.
        CryptoPP::RSAES_PKCS1v15_Decryptor decryptor(key);
        std::string result;
        CryptoPP::StringSource source(cipher.GetData(), cipher.GetSize(), true,
                                      new CryptoPP::PK_DecryptorFilter(CCryptoRNG::Get(), decryptor,
                                                                       new CryptoPP::StringSink(result)));
        CopyOut(result, plain);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool CCryptoRSA::Sign(const NData& message, NData& signature)
{
    try
    {
        CryptoPP::RSA::PrivateKey key;
        LoadKey(key, mKey);
        // A signature is as long as the key's modulus in bytes.
        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer signer(key);
        std::string result;
        CryptoPP::StringSource source(message.GetData(), message.GetSize(), true,
                                      new CryptoPP::SignerFilter(CCryptoRNG::Get(), signer,
                                                                 new CryptoPP::StringSink(result)));
        CopyOut(result, signature);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool CCryptoRSA::Verify(const NData& signature, const NData& message)
{
    try
    {
        CryptoPP::RSA::PublicKey key;
        LoadKey(key, mKey);
        CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier verifier(key);
        // The filter takes the signature's length from the head of the stream: anything else is no match.
        if (signature.GetSize() != verifier.SignatureLength())
            return false;
        // With a null attached sink the filter only records its verdict. THROW_EXCEPTION turns a
        // mismatch into an exception, which is caught below as false.
        CryptoPP::SignatureVerificationFilter filter(
            verifier, nullptr,
            CryptoPP::SignatureVerificationFilter::SIGNATURE_AT_BEGIN |
                CryptoPP::SignatureVerificationFilter::THROW_EXCEPTION);
        // The signature must be put before the message to match SIGNATURE_AT_BEGIN.
        filter.Put(signature.GetData(), signature.GetSize());
        filter.Put(message.GetData(), message.GetSize());
        filter.MessageEnd();
        // This is reached only when verification did not throw.
        return filter.GetLastResult();
    }
    catch (...)
    {
        return false;
    }
}

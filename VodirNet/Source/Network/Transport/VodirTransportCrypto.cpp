/*
 * Wraps Crypto++ for the transport: a fresh X25519 pair per call, an agreement hashed into one key
 * per direction, and XChaCha20-Poly1305 sealing with the packet number as nonce and the clear
 * header as associated data. DeriveKeys must run on both sides with opposite `initiator` values
 * before Seal and Open can interoperate.
 */
#include "Network/Transport/VodirTransportCrypto.h"

#include <cryptopp/chachapoly.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <cstring>

namespace VodirTransportCrypto
{
namespace
{
std::array<uint8_t, 24> Nonce(uint64_t number)
{
    // The 24-byte nonce is the packet number little-endian in bytes 0-7, zeros after; because each
    // direction has its own key, both sides may use the same packet numbers.
    std::array<uint8_t, 24> nonce{};
    for (int i = 0; i < 8; ++i)
        nonce[size_t(i)] = uint8_t(number >> (8 * i));
    return nonce;
}

Key DirectionKey(uint8_t direction, const uint8_t* shared, const Key& initiatorPublic, const Key& responderPublic)
{
    // Hashing both public keys in a fixed initiator-then-responder order makes both peers compute
    // identical keys; the direction byte makes the two keys differ.
    static const char kLabel[] = "vodir transport keys";
    CryptoPP::SHA256 hash;
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(kLabel), sizeof(kLabel) - 1);
    hash.Update(&direction, 1);
    hash.Update(shared, kKeySize);
    hash.Update(initiatorPublic.data(), kKeySize);
    hash.Update(responderPublic.data(), kKeySize);
    Key key;
    hash.Final(key.data());
    return key;
}
} // namespace

KeyPair MakeKeyPair()
{
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::x25519 agreement;
    KeyPair pair;
    agreement.GenerateKeyPair(random, pair.mPrivate.data(), pair.mPublic.data());
    return pair;
}

bool DeriveKeys(const KeyPair& own, const Key& peerPublic, bool initiator, Key& sendKey, Key& receiveKey)
{
    CryptoPP::x25519 agreement;
    uint8_t shared[kKeySize] = {};
    // The last argument has Crypto++ validate the peer's public key before agreeing.
    if (!agreement.Agree(shared, own.mPrivate.data(), peerPublic.data(), true))
        return false;
    // OR-folds every byte so that an all-zero shared secret also fails.
    uint8_t any = 0;
    for (const uint8_t b : shared)
        any |= b;
    if (any == 0)
        return false;
    const Key& initiatorPublic = initiator ? own.mPublic : peerPublic;
    const Key& responderPublic = initiator ? peerPublic : own.mPublic;
    const Key forward = DirectionKey(0, shared, initiatorPublic, responderPublic);
    const Key backward = DirectionKey(1, shared, initiatorPublic, responderPublic);
    // The initiator sends with direction 0 and receives with 1, the responder the opposite, so
    // each side's send key is the other's receive key.
    sendKey = initiator ? forward : backward;
    receiveKey = initiator ? backward : forward;
    // Clears the shared secret from the stack once both keys are derived.
    std::memset(shared, 0, sizeof(shared));
    return true;
}

void Seal(const Key& key, uint64_t number, const uint8_t* header, size_t headerSize, const uint8_t* plain,
          size_t plainSize, std::vector<uint8_t>& out)
{
    const auto nonce = Nonce(number);
    CryptoPP::XChaCha20Poly1305::Encryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), nonce.data(), nonce.size());
    // Appends after anything already in `out`, such as a header written first: ciphertext, then
    // the 16-byte tag.
    const size_t start = out.size();
    out.resize(start + plainSize + kTagSize);
    cipher.EncryptAndAuthenticate(out.data() + start, out.data() + start + plainSize, kTagSize, nonce.data(),
                                  int(nonce.size()), header, headerSize, plain, plainSize);
}

bool Open(const Key& key, uint64_t number, const uint8_t* header, size_t headerSize, const uint8_t* sealed,
          size_t sealedSize, std::vector<uint8_t>& out)
{
    // Input is ciphertext followed by its tag; anything shorter than a tag cannot be valid.
    if (sealedSize < kTagSize)
        return false;
    const size_t plainSize = sealedSize - kTagSize;
    const auto nonce = Nonce(number);
    CryptoPP::XChaCha20Poly1305::Decryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), nonce.data(), nonce.size());
    out.resize(plainSize);
    // `header` must be the same bytes given to Seal, since it is authenticated as associated data.
    return cipher.DecryptAndVerify(out.data(), sealed + plainSize, kTagSize, nonce.data(), int(nonce.size()), header,
                                   headerSize, sealed, plainSize);
}
} // namespace VodirTransportCrypto

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Key agreement (X25519) and packet sealing (XChaCha20-Poly1305) of the peer transport.
namespace VodirTransportCrypto
{
inline constexpr size_t kKeySize = 32;
inline constexpr size_t kTagSize = 16;

using Key = std::array<uint8_t, kKeySize>;

struct KeyPair
{
    Key mPrivate{};
    Key mPublic{};
};

KeyPair MakeKeyPair();

// The two directions' keys, from our pair and the peer's public key; false for a peer key that agrees on
// nothing (a low-order point).
bool DeriveKeys(const KeyPair& own, const Key& peerPublic, bool initiator, Key& sendKey, Key& receiveKey);

// Appends the ciphertext and its tag to `out`; the nonce is the packet number.
void Seal(const Key& key, uint64_t number, const uint8_t* header, size_t headerSize, const uint8_t* plain,
          size_t plainSize, std::vector<uint8_t>& out);
// False when the tag does not verify; `out` then holds nothing usable.
bool Open(const Key& key, uint64_t number, const uint8_t* header, size_t headerSize, const uint8_t* sealed,
          size_t sealedSize, std::vector<uint8_t>& out);
} // namespace VodirTransportCrypto

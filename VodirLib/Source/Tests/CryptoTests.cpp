/*
 * Checks the crypto helpers against known values: Base64 decoding, SHA-1 digests, the shared
 * random generator, and RSA signing and encryption. The RSA tests use a key pair stored as Base64
 * text in the Data folder. The CryptoRSA fixture decodes both keys for each test and starts in
 * PKCS#1 padding. Each RSA test picks the public or private key with SetKey before every
 * operation, since one CCryptoRSA holds a single key at a time.
 */
#include "Crypto/CCryptoRNG.h"
#include "Crypto/CCryptoRSA.h"
#include "Crypto/CCryptoSHA.h"

#include "NFile.h"
#include "NFileUtilities.h"

#include <algorithm>
#include <crypto++/cryptlib.h>
#include <gtest/gtest.h>

#include <string>

namespace CryptoTests
{
NString ReadText(const char* name)
{
    // Reads Data/<name> relative to the working directory and treats the bytes as UTF-8.
    const NData bytes = NFileUtilities::GetFileData(NFile(NString("Data/") + name));
    return NString(bytes.GetData(), bytes.GetSize(), NStringEncoding::UTF8);
}

NData Bytes(const std::string& text)
{
    // Copies the characters without a terminating zero.
    return NData(text.size(), text.data());
}

std::string Hex(const NData& data)
{
    // Two lowercase digits per byte, high nibble first; 0xA9 becomes "a9".
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : data)
    {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

class CryptoRSA : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(CCrypto::DecodeBase64(ReadText("rsa-public.b64"), mPublic));
        ASSERT_TRUE(CCrypto::DecodeBase64(ReadText("rsa-private.b64"), mPrivate));
        mRSA.SetPaddingMode(kECryptoPaddingModePKCS1);
    }

    NData mPublic;
    NData mPrivate;
    CCryptoRSA mRSA;
};
} // namespace CryptoTests

using namespace CryptoTests;

TEST(Crypto, DecodeBase64MatchesTheStandardAndSkipsLineBreaks)
{
    struct Case
    {
        const char* text;
        const char* decoded;
    };
    // Standard vectors cover zero, one and two padding characters. The last two cases show that
    // line breaks and characters outside the alphabet, such as space, '*' and '$', are skipped.
    const Case cases[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"Zm9v\r\nYmFy\n", "foobar"}, {"Zm 9v*Ym$Fy", "foobar"},
    };
    for (const Case& c : cases)
    {
        NData out;
        ASSERT_TRUE(CCrypto::DecodeBase64(NString(c.text), out)) << c.text;
        EXPECT_EQ(out, Bytes(c.decoded)) << c.text;
    }
}

TEST(Crypto, PublicKeyTextOfSeveralLinesDecodesToTheDERKey)
{
    const NString text = ReadText("rsa-public.b64");
    std::string joined;
    for (char c : text.GetStdString())
        if (c != '\n')
            joined += c;
    // 392 characters decode to 392 / 4 * 3 = 294 bytes, which leaves no room for padding
    // characters.
    ASSERT_EQ(joined.size(), 392u);
    NData withBreaks, without;
    ASSERT_TRUE(CCrypto::DecodeBase64(text, withBreaks));
    ASSERT_TRUE(CCrypto::DecodeBase64(NString(joined.c_str()), without));
    EXPECT_EQ(withBreaks, without);
    EXPECT_EQ(withBreaks.GetSize(), 294u);
    EXPECT_EQ(withBreaks.GetData()[0], 0x30); // a DER sequence
}

TEST(Crypto, SHA1MatchesTheStandardDigests)
{
    NData digest;
    CCryptoSHA::CalculateSHA1(NData(), digest);
    EXPECT_EQ(Hex(digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    CCryptoSHA::CalculateSHA1(reinterpret_cast<const unsigned char*>("abc"), 3, digest);
    EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    CCryptoSHA::CalculateSHA1(Bytes("abc"), digest);
    EXPECT_EQ(Hex(digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // A length of -1 gives the empty-input digest; it does not read up to a terminator.
    CCryptoSHA::CalculateSHA1(reinterpret_cast<const unsigned char*>("abc"), -1, digest);
    EXPECT_EQ(Hex(digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Crypto, RandomGeneratorIsOneSharedObject)
{
    CryptoPP::RandomNumberGenerator& rng = CCryptoRNG::Get();
    EXPECT_EQ(&rng, &CCryptoRNG::Get());
    uint8_t a[16] = {}, b[16] = {};
    rng.GenerateBlock(a, sizeof a);
    rng.GenerateBlock(b, sizeof b);
    // Two blocks drawn in a row from the same generator are expected to differ.
    EXPECT_NE(0, memcmp(a, b, sizeof a));
}

TEST_F(CryptoRSA, SignatureVerifiesOnlyForItsMessage)
{
    const NData message = Bytes("application information, version 3");
    NData signature;
    mRSA.SetKey(mPrivate);
    ASSERT_TRUE(mRSA.Sign(message, signature));
    // A 256-byte signature matches a 2048-bit modulus.
    EXPECT_EQ(signature.GetSize(), 256u);

    mRSA.SetKey(mPublic);
    EXPECT_TRUE(mRSA.Verify(signature, message));
    // Verify takes the signature first and the message second; swapped arguments fail.
    EXPECT_FALSE(mRSA.Verify(message, signature));
    NData changed = message;
    changed.GetMutableData()[5] ^= 1;
    // A flipped bit in the message, a truncated signature and an empty signature all fail.
    EXPECT_FALSE(mRSA.Verify(signature, changed));
    NData shortSignature = signature;
    shortSignature.SetSize(255);
    EXPECT_FALSE(mRSA.Verify(shortSignature, message));
    EXPECT_FALSE(mRSA.Verify(NData(), message));

    // The padding mode plays no part in signatures.
    mRSA.SetPaddingMode(kECryptoPaddingModeNone);
    EXPECT_TRUE(mRSA.Verify(signature, message));
    // A private key is no public key, and garbage is no key.
    mRSA.SetKey(mPrivate);
    EXPECT_FALSE(mRSA.Verify(signature, message));
    mRSA.SetKey(Bytes("not a key"));
    EXPECT_FALSE(mRSA.Verify(signature, message));
}

TEST_F(CryptoRSA, EncryptAndDecryptRoundTripWithPKCS1Padding)
{
    const NData plain = Bytes("session secret");
    NData cipher;
    mRSA.SetKey(mPublic);
    ASSERT_TRUE(mRSA.Encrypt(plain, cipher));
    // PKCS#1 ciphertext is always one modulus long, 256 bytes, whatever the length of the plain
    // text.
    EXPECT_EQ(cipher.GetSize(), 256u);

    NData decrypted;
    mRSA.SetKey(mPrivate);
    ASSERT_TRUE(mRSA.Decrypt(cipher, decrypted));
    EXPECT_EQ(decrypted, plain);

    // A cipher text without valid padding fails and leaves the output as it was. (Zero decrypts to zero, whose
    // padding is always wrong; a flipped bit decrypts to a random block, which now and then pads validly.)
    NData damaged = cipher;
    std::fill(damaged.GetMutableData(), damaged.GetMutableData() + damaged.GetSize(), uint8_t(0));
    NData untouched = Bytes("before");
    EXPECT_FALSE(mRSA.Decrypt(damaged, untouched));
    EXPECT_EQ(untouched, Bytes("before"));
    // A message longer than the key can carry fails.
    mRSA.SetKey(mPublic);
    // PKCS#1 v1.5 carries at most 256 - 11 = 245 bytes with this key, so 300 bytes fail and the
    // output is again left alone.
    EXPECT_FALSE(mRSA.Encrypt(NData(300), untouched));
    EXPECT_EQ(untouched, Bytes("before"));
}

TEST_F(CryptoRSA, OtherPaddingModesFailWithoutTouchingTheOutput)
{
    // Besides None, the raw mode value 2 is tried. Both make Encrypt and Decrypt return false and
    // leave out unchanged.
    for (ECryptoPaddingMode mode : {kECryptoPaddingModeNone, ECryptoPaddingMode(2)})
    {
        mRSA.SetPaddingMode(mode);
        NData out = Bytes("kept");
        mRSA.SetKey(mPublic);
        EXPECT_FALSE(mRSA.Encrypt(Bytes("x"), out));
        mRSA.SetKey(mPrivate);
        EXPECT_FALSE(mRSA.Decrypt(NData(256), out));
        EXPECT_EQ(out, Bytes("kept"));
    }
}

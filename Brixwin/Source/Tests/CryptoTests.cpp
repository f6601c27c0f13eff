/*
 * Tests the program's CryptoAPI functions and its certificate reader: hashing, provider contexts,
 * random bytes, certificate time strings, certificate contexts in the system store and the
 * rejection of malformed DER. The helpers build the test input by hand. DER nests tag-length-value
 * elements, Join concatenates them, MakeCertificate assembles a small certificate from them, and
 * PEM wraps it in base64 armour for CHCertStore::AddCertificate. Hex and Digest turn hash values
 * into lowercase hex for comparison. The certificate tests all go through the one shared system
 * store, so its size is only ever compared with a value read in the same test.
 */
#include "Crypto/BrixCertificateReader.h"
#include "Crypto/CHCertStore.h"
#include "Time/CBrixTime.h"

#include <wincrypt.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CryptoTests
{
// Writes each byte as two lowercase hex digits, high nibble first, so {0x01, 0x5A} becomes "015a";
// a size of 0 gives an empty string.
std::string Hex(const BYTE* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Digest(HCRYPTHASH hash)
{
    // 64 bytes hold the largest digest tested, SHA-512's.
    BYTE value[64];
    DWORD length = sizeof(value);
    // Reading HP_HASHVAL also restarts the hash, as the MD5 test shows, so a second Digest call on
    // the same handle reports the digest of no data.
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &length, 0));
    return Hex(value, length);
}

// A DER element with a short or long length form.
std::vector<uint8_t> DER(uint8_t tag, const std::vector<uint8_t>& content)
{
    std::vector<uint8_t> out{tag};
    // Short form: one length byte. The long form here is always 0x82 followed by two big-endian
    // bytes, which covers 128 to 65535 content bytes; 200 bytes, for example, are written as 82 00
    // C8.
    if (content.size() < 0x80)
        out.push_back(uint8_t(content.size()));
    else
    {
        out.push_back(0x82);
        out.push_back(uint8_t(content.size() >> 8));
        out.push_back(uint8_t(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Concatenates the parts in order, so several DER elements can sit inside one constructed element.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Copies the string's bytes without a terminator, as DER string content.
std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A certificate of the usual shape: version 3, serial 01 02 03, UTCTime validity, a signature padded to
// push the outer length into the long form.
std::vector<uint8_t> MakeCertificate(const std::string& subject = "Test")
{
    // The subject name is one set holding one sequence of an object identifier and a tag 0x0C
    // string, so the name's last bytes are the subject text, which ContextFromPEM checks.
    const auto name = DER(0x30, DER(0x31, DER(0x30, Join({DER(0x06, {0x55, 0x04, 0x03}), DER(0x0C, Text(subject))}))));
    // Tag 0xA0 wraps the version integer 2, and the issuer is the four bytes 30 02 31 00. The
    // validity years 49 and 50 fall on either side of the two-digit year split, so NotBefore reads
    // as 2049 and NotAfter as 1950. The second time has no seconds field.
    const auto tbs = DER(0x30, Join({DER(0xA0, DER(0x02, {0x02})), DER(0x02, {0x01, 0x02, 0x03}),
                                    DER(0x30, DER(0x06, {0x2A, 0x86, 0x48})), DER(0x30, DER(0x31, {})),
                                    DER(0x30, Join({DER(0x17, Text("490102030405Z")), DER(0x17, Text("5012312359Z"))})),
                                    name}));
    // The 200-byte bit string needs the long length form, and so does the outer sequence that
    // holds it.
    return DER(0x30, Join({tbs, DER(0x30, DER(0x06, {0x2A})), DER(0x03, std::vector<uint8_t>(200, 0x5A))}));
}

// Base64-encodes the DER three bytes at a time and puts it between the certificate header and
// footer lines.
std::string PEM(const std::vector<uint8_t>& der)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string body;
    for (size_t i = 0; i < der.size(); i += 3)
    {
        // Missing trailing bytes count as zero. A lone last byte 0x30 gives n = 0x300000, the
        // characters "MA" and two '=' pads.
        const uint32_t n = (uint32_t(der[i]) << 16) | (i + 1 < der.size() ? uint32_t(der[i + 1]) << 8 : 0) |
                           (i + 2 < der.size() ? der[i + 2] : 0);
        body += alphabet[(n >> 18) & 63];
        body += alphabet[(n >> 12) & 63];
        body += i + 1 < der.size() ? alphabet[(n >> 6) & 63] : '=';
        body += i + 2 < der.size() ? alphabet[n & 63] : '=';
        // A full line is 64 characters plus a newline, 65 in all, so a size of 64 modulo 65 marks
        // a line's end. Each group adds 4 characters, and 64 is a multiple of 4, so the check
        // never steps past that point.
        if (body.size() % 65 == 64)
            body += '\n';
    }
    return "\n-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n";
}

// The expected FILETIME tick count for a UTC date and time, built with the same Brix conversions
// that the reader's results are compared through.
uint64_t UTCTicks(int year, int month, int day, int hour, int minute, int second)
{
    FILETIME time{};
    BrixToFileTime(BrixSecondsFromUTCFields(year, month, day, hour, minute, second), time);
    return BrixToFileTimeTicks(time);
}

TEST(CryptoHash, DigestsMatchThePublishedVectors)
{
    struct Case
    {
        ALG_ID algorithm;
        // The expected lowercase hex digest of "abc" for this algorithm.
        const char* abc;
    } cases[] = {
        {CALG_MD2, "da853b0d3f88d99b30283a69e6ded6bb"},
        {CALG_MD4, "a448017aaf21d8525fc10ae87aa6729d"},
        {CALG_MD5, "900150983cd24fb0d6963f7d28e17f72"},
        {CALG_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {CALG_SHA_256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {CALG_SHA_384, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {CALG_SHA_512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd4"
                       "54d4423643ce80e2a9ac94fa54ca49f"},
    };
    HCRYPTPROV provider = 0;
    // A verify-only context needs no key container.
    ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT));
    for (const Case& c : cases)
    {
        HCRYPTHASH hash = 0;
        ASSERT_TRUE(CryptCreateHash(provider, c.algorithm, 0, 0, &hash));
        // The input goes in as "ab" and then "c", so the digest also shows that separate
        // CryptHashData calls accumulate.
        ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("ab"), 2, 0));
        ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("c"), 1, 0));
        EXPECT_EQ(Digest(hash), c.abc) << c.algorithm;
        // Both queries below reuse value and length; length stays sizeof(DWORD), the size of each
        // answer.
        DWORD value = 0, length = sizeof(value);
        ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&value), &length, 0));
        // HP_HASHSIZE counts bytes, half the number of hex digits.
        EXPECT_EQ(value * 2, std::string(c.abc).size());
        ASSERT_TRUE(CryptGetHashParam(hash, HP_ALGID, reinterpret_cast<BYTE*>(&value), &length, 0));
        EXPECT_EQ(value, c.algorithm);
        EXPECT_TRUE(CryptDestroyHash(hash));
    }
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

TEST(CryptoHash, ReadingTheValueRestartsAndAShortBufferLeavesItUnfinished)
{
    HCRYPTHASH hash = 0;
    // A zero provider is accepted for creating the hash.
    ASSERT_TRUE(CryptCreateHash(0, CALG_MD5, 0, 0, &hash));
    ASSERT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0));

    BYTE small[2] = {0xEE, 0xEE};
    DWORD length = sizeof(small);
    SetLastError(0);
    // A 2-byte buffer is too small for MD5's 16 bytes. The call fails with ERROR_MORE_DATA,
    // reports the needed size, writes nothing and leaves the hash open.
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &length, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(small[0], 0xEE);
    length = 0;
    // A null buffer with length 0 is a size query; it also fails, while still giving 16.
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &length, 0));
    EXPECT_EQ(length, 16u);

    EXPECT_EQ(Digest(hash), "900150983cd24fb0d6963f7d28e17f72"); // MD5("abc"): the data survived
    EXPECT_EQ(Digest(hash), "d41d8cd98f00b204e9800998ecf8427e"); // MD5("")
    EXPECT_TRUE(CryptDestroyHash(hash));
}

TEST(CryptoHash, HandlesAndAlgorithmsThatAreRefused)
{
    // Seeded with 77, so the test can see that a refused create leaves the output handle alone.
    HCRYPTHASH hash = 77;
    SetLastError(0);
    EXPECT_FALSE(CryptCreateHash(0, CALG_HMAC, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), DWORD(NTE_BAD_ALGID));
    EXPECT_EQ(hash, 77u);

    DWORD length = 4;
    // A zero hash with a null buffer is answered with success.
    EXPECT_TRUE(CryptGetHashParam(0, HP_HASHVAL, nullptr, &length, 0));
    ASSERT_TRUE(CryptCreateHash(0, CALG_SHA1, 0, 0, &hash));
    BYTE buffer[64];
    length = sizeof(buffer);
    // A parameter number other than the ones read above is refused.
    EXPECT_FALSE(CryptGetHashParam(hash, 3, buffer, &length, 0));
    EXPECT_TRUE(CryptDestroyHash(hash));
    // Each of these calls given a zero handle fails.
    EXPECT_FALSE(CryptDestroyHash(0));
    EXPECT_FALSE(CryptHashData(0, buffer, 1, 0));
    EXPECT_FALSE(CryptReleaseContext(0, 0));
    EXPECT_FALSE(CryptEncrypt(0, 0, TRUE, 0, buffer, &length, sizeof(buffer)));
}

TEST(CryptoProvider, TheSameContainerGivesTheSameProvider)
{
    HCRYPTPROV first = 0, second = 0, other = 0;
    // The same container name through the wide and narrow entry points gives the same handle; a
    // different name gives another handle.
    ASSERT_TRUE(CryptAcquireContextW(&first, u"box", nullptr, PROV_RSA_FULL, 0));
    ASSERT_TRUE(CryptAcquireContextA(&second, "box", nullptr, PROV_RSA_FULL, 0));
    ASSERT_TRUE(CryptAcquireContextA(&other, "other", nullptr, PROV_RSA_FULL, 0));
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // Each acquire needs its own release. Two releases succeed for "box", and a third finds the
    // provider gone.
    EXPECT_TRUE(CryptReleaseContext(first, 0));
    EXPECT_TRUE(CryptReleaseContext(second, 0));
    EXPECT_FALSE(CryptReleaseContext(first, 0)); // gone
    EXPECT_TRUE(CryptReleaseContext(other, 0));
}

TEST(CryptoRandom, FillsTheBuffer)
{
    // Both buffers start zeroed, so the inequality shows that both were filled, and with different
    // bytes.
    std::vector<BYTE> a(4096, 0), b(4096, 0);
    EXPECT_TRUE(CryptGenRandom(0, DWORD(a.size()), a.data()));
    EXPECT_TRUE(CryptGenRandom(0, DWORD(b.size()), b.data()));
    EXPECT_NE(a, b);
    // A zero length needs no buffer, but a nonzero length with a null buffer fails.
    EXPECT_TRUE(CryptGenRandom(0, 0, nullptr));
    EXPECT_FALSE(CryptGenRandom(0, 4, nullptr));
}

TEST(CryptoCertificate, TimesReadTwoAndFourDigitYears)
{
    struct Case
    {
        const char* text;
        uint64_t ticks;
    } cases[] = {
        {"490102030405Z", UTCTicks(2049, 1, 2, 3, 4, 5)},  {"500102030405Z", UTCTicks(1950, 1, 2, 3, 4, 5)},
        {"4901020304Z", UTCTicks(2049, 1, 2, 3, 4, 0)},    {"20490102030405Z", UTCTicks(2049, 1, 2, 3, 4, 5)},
        {"491231235959", UTCTicks(2049, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases)
    {
        FILETIME time{};
        ASSERT_TRUE(BrixReadCertificateTime(c.text, time)) << c.text;
        EXPECT_EQ(BrixToFileTimeTicks(time), c.ticks) << c.text;
    }
    FILETIME time{};
    // Empty text, text that is too short and non-digits in either year form are all rejected.
    for (const char* bad : {"", "4901", "49010203x4Z", "2049010203x405Z"})
        EXPECT_FALSE(BrixReadCertificateTime(bad, time)) << bad;
}

TEST(CryptoCertificate, ContextFromPEMHasTheParsedInfo)
{
    const std::vector<uint8_t> der = MakeCertificate();
    // The returned context holds a reference, which Release gives back at the end.
    CWCertContext* context = CHCertStore::GetSystemStore()->AddCertificate(NString(PEM(der)));
    ASSERT_EQ(context->GetDER(), der);
    PCCERT_CONTEXT record = context->GetContext();
    EXPECT_EQ(record->dwCertEncodingType, DWORD(X509_ASN_ENCODING));
    // cbCertEncoded is the whole DER length, and the record points back at the system store's
    // handle.
    EXPECT_EQ(record->cbCertEncoded, der.size());
    EXPECT_EQ(record->hCertStore, CHCertStore::GetSystemStore()->AsHandle());
    const CERT_INFO& info = *record->pCertInfo;
    EXPECT_EQ(info.dwVersion, 2u);
    // The serial comes out in its encoded byte order.
    EXPECT_EQ(Hex(info.SerialNumber.pbData, info.SerialNumber.cbData), "010203");
    EXPECT_EQ(info.Issuer.cbData, 4u); // 30 02 31 00
    EXPECT_EQ(info.Issuer.pbData[0], 0x30);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.Subject.pbData) + info.Subject.cbData - 4, 4), "Test");
    EXPECT_EQ(BrixToFileTimeTicks(info.NotBefore), UTCTicks(2049, 1, 2, 3, 4, 5));
    EXPECT_EQ(BrixToFileTimeTicks(info.NotAfter), UTCTicks(1950, 12, 31, 23, 59, 0));
    EXPECT_EQ(info.cExtension, 0u);
    // The reader leaves the signature algorithm's object identifier unset.
    EXPECT_EQ(info.SignatureAlgorithm.pszObjId, nullptr);
    context->Release();
}

TEST(CryptoCertificate, TheStoreKeepsOneContextPerCertificate)
{
    CHCertStore* store = CHCertStore::GetSystemStore();
    // The system store is shared across tests, so its size is checked against its value here.
    const size_t before = store->GetCountForTesting();
    CWCertContext* first = store->AddCertificate(NString(PEM(MakeCertificate("Same"))));
    // Identical DER gives back the same context, so three adds grow the store by two. Each
    // returned pointer is released once, the repeated one included.
    CWCertContext* again = store->AddCertificate(NString(PEM(MakeCertificate("Same"))));
    CWCertContext* other = store->AddCertificate(NString(PEM(MakeCertificate("Diff"))));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(store->GetCountForTesting(), before + 2);
    first->Release();
    again->Release();
    other->Release();
}

TEST(CryptoCertificate, ServerCertificatesBecomeStoredContexts)
{
    const NString pem(PEM(MakeCertificate("Server")));
    // The same PEM text twice gives the same context pointer; text with no certificate in it gives
    // null.
    const void* first = CHCertStore::MakeServerCertificateContext(pem);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CHCertStore::MakeServerCertificateContext(pem), first);
    EXPECT_GT(static_cast<PCCERT_CONTEXT>(first)->cbCertEncoded, 0u);
    EXPECT_EQ(CHCertStore::MakeServerCertificateContext(NString("no certificate")), nullptr);
}

TEST(CryptoCertificate, MisshapenCertificatesGiveAZeroedInfo)
{
    const std::vector<uint8_t> good = MakeCertificate();
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x30, 0x80, 0x30, 0x00},                       // indefinite length
        {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x30},     // longer than the bytes
        DER(0x30, DER(0x31, {})),                       // no TBSCertificate sequence
        std::vector<uint8_t>(good.begin(), good.begin() + 40), // cut short
    };
    // A copy of the good certificate with the first character of its NotBefore time replaced by
    // 'x', so only the time is unreadable.
    auto wrongTime = good;
    const std::string before = "490102030405Z";
    const auto at = std::search(wrongTime.begin(), wrongTime.end(), before.begin(), before.end());
    ASSERT_NE(at, wrongTime.end());
    *at = 'x';
    bad.push_back(wrongTime);
    for (const auto& der : bad)
    {
        CERT_INFO info;
        // Filling with 0xAB lets the memcmp below show that a failed read clears every byte,
        // padding included.
        std::memset(&info, 0xAB, sizeof(info));
        EXPECT_FALSE(BrixReadCertificateInfo(der.data(), der.size(), info)) << der.size();
        const CERT_INFO zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0);
    }
    // A header with no body decodes to no bytes.
    EXPECT_TRUE(BrixDecodePEMCertificate("-----BEGIN CERTIFICATE-----").empty());
}
} // namespace CryptoTests

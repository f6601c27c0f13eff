/*
 * Reads, writes and computes the MD5 checksums of packs as text. Digests go through OpenSSL's EVP
 * interface, either over a whole buffer or over a file streamed in 64 KiB blocks. Both paths turn
 * the digest into lowercase hex with the same helpers, so a computed value compares directly with
 * a checksum file's text or a lowercased announcement. Every failure returns an empty string
 * rather than an error code.
 */
#include "RemoteResources/CVodirRemoteResourceChecksum.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace
{
constexpr size_t kDigestBlock = 64 * 1024;

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

NString Hex(const unsigned char* bytes, unsigned int size)
{
    // Each byte gives two digits, high half first: 0xA5 becomes "a5", so a 16-byte MD5 becomes 32
    // characters.
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i)
    {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return NString(out);
}

NString Finish(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // A failed finalisation yields an empty string, the same value callers see for any other
    // failure.
    if (EVP_DigestFinal_ex(context, digest, &size) != 1)
        return NString();
    return Hex(digest, size);
}
} // namespace

NString CVodirRemoteResourceChecksum::ReadFile(const NFile& file)
{
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (!file.IsFile() || file.GetSize() > kMaxFileSize)
        return NString();
    NStatus status = kNoErr;
    NData data = file.GetData(&status);
    if (status != kNoErr)
        return NString();
    return ParseText(data);
}

NStatus CVodirRemoteResourceChecksum::WriteFile(const NFile& file, const NString& text)
{
    const std::string& utf8 = text.GetStdString();
    return NFile(file).SetData(NData(utf8.size(), utf8.data()));
}

NString CVodirRemoteResourceChecksum::ParseText(const NData& data)
{
    if (data.GetSize() > kMaxFileSize)
        return NString();
    return NString(data, NStringEncoding::UTF8);
}

NString CVodirRemoteResourceChecksum::NormaliseAnnouncement(const NString& value)
{
    return value.GetLower();
}

NString CVodirRemoteResourceChecksum::ComputeFileMD5(const NFile& file)
{
    std::FILE* in = std::fopen(file.GetPathUTF8().c_str(), "rb");
    if (in == nullptr)
        return NString();
    DigestContext context(EVP_MD_CTX_new());
    bool ok = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) == 1;
    std::unique_ptr<unsigned char[]> block(new unsigned char[kDigestBlock]);
    while (ok)
    {
        const size_t read = std::fread(block.get(), 1, kDigestBlock, in);
        if (read > 0)
            ok = EVP_DigestUpdate(context.get(), block.get(), read) == 1;
        // A short read ends the loop, at end of file or on an error, and ferror tells them apart;
        // an empty file reads 0 bytes at once and still gets the digest of no data.
        if (read < kDigestBlock)
        {
            ok = ok && std::ferror(in) == 0;
            break;
        }
    }
    std::fclose(in);
    return ok ? Finish(context.get()) : NString();
}

NString CVodirRemoteResourceChecksum::ComputeMD5(const NData& data)
{
    DigestContext context(EVP_MD_CTX_new());
    if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data.GetData(), data.GetSize()) != 1)
        return NString();
    return Finish(context.get());
}

/*
 * Stores one blob in a file in the core's default cache folder, behind an 8-byte header made of a
 * 4-byte signature and four zero bytes. WriteScrambled finds the file through GetFile, which
 * creates the folder if needed, then truncates it and writes the header followed by Scramble's
 * output. ReadScrambled opens the file, checks the header and loads the body in Read, then passes
 * the body back through Scramble. Because Scramble only XORs a position-driven key sequence,
 * running it again restores the data.
 */
#include "Util/CVodirNetScrambledCache.h"

#include "Core/CVodirNetCore.h"

#include <cstring>

NData CVodirNetScrambledCache::Scramble(const NData& data) const
{
    NData out(data.GetSize(), data.GetData());
    // With no key table, a modulus of 0 or less, or empty data, the copy is returned unchanged.
    if (mKeyTable == nullptr || mModulus <= 0 || out.GetSize() == 0)
        return out;
    uint8_t* bytes = out.GetMutableData();
    int32_t position = mStartPosition;
    for (size_t index = 0; index < out.GetSize(); ++index)
    {
        // Positions the owner's parameters would never give are kept inside the table.
        const int32_t inside = ((position % mModulus) + mModulus) % mModulus;
        bytes[index] ^= mKeyTable[inside];
        // Next position is (multiplier * position + addend) in wrapping 32-bit arithmetic, then
        // reduced; for example, multiplier 3, addend 1 and modulus 5 take position 1 to 4.
        position = int32_t(uint32_t(mMultiplier) * uint32_t(position) + uint32_t(mAddend));
        position %= mModulus;
    }
    return out;
}

NStatus CVodirNetScrambledCache::GetFile(bool createFolder, NFile& out)
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    // With no core service there is no folder, so success is returned and out is left as passed
    // in; callers tell this case apart through IsValid.
    if (core == nullptr)
        return kNoErr;
    NFile folder = core->GetCacheFolder(kVodirNetCacheDefault);
    if (createFolder && folder.IsValid() && !folder.Exists())
    {
        const NStatus status = folder.CreateDirectory();
        if (status != kNoErr)
            return status;
    }
    if (folder.IsValid() && folder.Exists())
        out = folder.GetChild(mFileName);
    return kNoErr;
}

NStatus CVodirNetScrambledCache::WriteScrambled(const NData& data)
{
    NFile file;
    NStatus status = GetFile(true, file);
    // Without a file or a signature nothing is written, and the GetFile status is returned, which
    // may be success.
    if (status != kNoErr || !file.IsValid() || mSignature == nullptr)
        return status;
    NFileHandle handle;
    status = handle.Open(file, NFilePermission::ReadWrite, true);
    if (status != kNoErr)
        return status;
    // Truncating first keeps bytes of an older, longer blob from trailing after the new data.
    status = handle.SetSize(0);
    if (status == kNoErr)
    {
        uint8_t header[8] = {};
        std::memcpy(header, mSignature, 4);
        uint64_t written = 0;
        status = handle.Write(8, header, written);
        if (status == kNoErr && written == 8)
        {
            const NData scrambled = Scramble(data);
            if (scrambled.GetSize() != 0)
                status = handle.Write(scrambled.GetSize(), scrambled.GetData(), written);
        }
    }
    handle.Close();
    return status;
}

NStatus CVodirNetScrambledCache::Read(NData& scrambled, NFileHandle& file)
{
    const uint64_t size = file.GetSize();
    uint8_t header[8] = {};
    uint64_t got = 0;
    NStatus status = size < 8 ? kNoErr : file.Read(8, header, got);
    if (size < 8 || got < 8)
        return status != kNoErr && status != kNErrExhausted ? status : kNErrParam;
    if (mSignature == nullptr || std::memcmp(header, mSignature, 4) != 0 ||
        header[4] != 0 || header[5] != 0 || header[6] != 0 || header[7] != 0)
        return kNErrParam;
    const uint64_t rest = size - 8;
    NData body{size_t(rest)};
    got = 0;
    status = rest == 0 ? kNoErr : file.Read(rest, body.GetMutableData(), got);
    // scrambled is replaced only after a full body read; a short read with no error is reported as
    // kNErrParam.
    if (status == kNoErr && got == rest)
        scrambled = body;
    else if (status == kNoErr)
        status = kNErrParam;
    return status;
}

NStatus CVodirNetScrambledCache::ReadScrambled(NData& data)
{
    NFile file;
    NStatus status = GetFile(false, file);
    if (status != kNoErr)
        return status;
    if (!file.IsValid())
        return kNErrNotFound;
    NFileHandle handle;
    status = handle.Open(file, NFilePermission::Read, false);
    if (status != kNoErr)
        return status;
    NData scrambled;
    status = Read(scrambled, handle);
    handle.Close();
    if (status == kNoErr)
        data = Scramble(scrambled);
    return status;
}

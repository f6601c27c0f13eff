// Manifest files from outside (a downloaded cloud manifest). The first byte picks how the rest becomes a file:
// 0 as it stands; 1 as the stream behind the tag; 2 the same with every record's check value made right, so
// that the records themselves are reached. A manifest that loads must write and load back equal, with every
// name inside the save folder.
#include "RemoteStorage/CVodirNetCloudSaveManifest.h"
#include "Util/CVodirNetObfuscatedStream.h"

#include "NFileHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
bool WriteStream(const NFile& file, std::vector<uint8_t> plain, bool fixChecks)
{
    using M = CVodirNetCloudSaveManifest;
    if (fixChecks)
    {
        size_t at = M::kHeaderSize;
        while (at + M::kEntryHeadSize <= plain.size())
        {
            const size_t length = plain[at + 22] | (plain[at + 23] << 8);
            const size_t end = at + M::kEntryHeadSize + length;
            if (end > plain.size())
                break;
            const std::string name(reinterpret_cast<const char*>(plain.data() + at + M::kEntryHeadSize), length);
            const uint32_t check = M::ComputeCheckValue(plain.data() + at, name);
            for (int i = 0; i < 4; ++i)
                plain[at + 16 + i] = uint8_t(check >> (8 * i));
            at = end;
        }
    }
    NFileHandle handle;
    if (handle.Open(file, NFilePermission::ReadWrite, true) != kNoErr)
        return false;
    handle.SetSize(0);
    const uint8_t tag[2] = {0xC1, 0xF0};
    uint64_t written = 0;
    handle.Write(2, tag, written);
    CVodirNetObfuscatedStream stream(handle, M::kScrambleModulus, M::kScrambleAddend, M::kScrambleMultiplier,
                                     M::kScrambleSeed, M::kScrambleFeedback);
    const bool ok = plain.empty() || stream.Write(plain.data(), plain.size());
    handle.Close();
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = "/tmp/vodirnet_fuzz_manifest_" + std::to_string(getpid());
    static const bool ready = [] {
        NFile(NString(root)).CreateDirectory();
        CVodirNetSaveFile::SetSaveFolder(NFile(NString(root + "/saves")));
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    const NFile file(NString(root + "/save_manifest"));
    const std::vector<uint8_t> rest(data + 1, data + size);
    if (data[0] % 3 == 0)
    {
        if (NFile(file).SetData(NData(rest.size(), rest.data())) != kNoErr)
            return 0;
    }
    else if (!WriteStream(file, rest, data[0] % 3 == 2))
        return 0;

    CVodirNetCloudSaveManifest manifest;
    if (!manifest.LoadManifest(file))
    {
        if (manifest.GetSaveCount() != 0)
            __builtin_trap();
        return 0;
    }
    for (uint32_t index : manifest.GetAllSaves())
        if (!CVodirNetSaveFile::IsInsideSaveFolder(manifest.GetSaveFile(index)->GetName()))
            __builtin_trap();
    if (!manifest.GetLoadedManifestFile().IsValid())
        return 0; // an absent or too short file: an empty manifest
    const NFile copy(NString(root + "/copy"));
    if (!manifest.Serialise(copy))
        __builtin_trap();
    CVodirNetCloudSaveManifest again;
    if (!again.LoadManifest(copy) || !(again == manifest) || again.GetSaveCount() != manifest.GetSaveCount())
        __builtin_trap();
    return 0;
}

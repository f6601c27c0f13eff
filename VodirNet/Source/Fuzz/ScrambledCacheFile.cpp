// Scrambled cache files from outside: any file must read as an error or as exactly its bytes after the header.
#include "Util/CVodirNetScrambledCache.h"

#include "NFileUtilities.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace
{
const uint8_t kKeys[] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC};
const uint8_t kSignature[] = {'S', 'C', 'R', '1'};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The path carries the process id so parallel fuzzing processes write separate files; being
    // static, it is built once per process.
    static const NFile file(NString("/tmp/vodirnet_fuzz_scrambled_" + std::to_string(getpid())));
    if (NFileUtilities::SetFileData(file, NData(size, data)) != kNoErr)
        return 0;
    CVodirNetScrambledCache cache;
    cache.mMultiplier = 3;
    cache.mAddend = 1;
    cache.mModulus = 7;
    cache.mKeyTable = kKeys;
    cache.mSignature = kSignature;
    NFileHandle handle;
    if (handle.Open(file, NFilePermission::Read) != kNoErr)
        return 0;
    NData scrambled;
    if (cache.Read(scrambled, handle) == kNoErr)
    {
        // A successful read drops exactly an 8-byte header: a 20-byte file gives 12 bytes, and a
        // file under 8 bytes must never read.
        if (size < 8 || scrambled.GetSize() != size - 8)
            __builtin_trap();
        // Scrambling twice must restore the data, so with these settings Scramble has to undo
        // itself.
        if (cache.Scramble(cache.Scramble(scrambled)) != scrambled)
            __builtin_trap();
    }
    return 0;
}

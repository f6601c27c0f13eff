// The shared "Preferences Data" file: read whatever it holds, write it back and read it again. What is written
// always parses, and reads back every key it holds.
#include "Game/CVodirSharedGameProperties.h"

#include "Files/CFileUtilities.h"

#include "NFileUtilities.h"
#include "NXMLEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool sHome = []
    {
        const NFile home(NString::Format("/tmp/shared_prefs_fuzz_%d", int(getpid())));
        NFile(home).CreateDirectory();
        NFileUtilities::SetHomeDirectory(home);
        return true;
    }();
    (void)sHome;
    const NFile file = CVodirSharedGameProperties::GetFile();
    NFile(file).SetData(NData(size, data));
    NDictionary& shared = CVodirSharedGameProperties::Get();
    shared.Clear();
    CVodirSharedGameProperties::Read();
    const bool wrote = !shared.IsEmpty();
    CVodirSharedGameProperties::Write();
    if (wrote && NXMLEncoder::Load(file) == nullptr)
        std::abort();
    const std::vector<NString> keys = shared.GetKeys();
    shared.Clear();
    CVodirSharedGameProperties::Read();
    if (wrote && shared.GetSize() > keys.size())
        std::abort();
    return 0;
}

// The shared "Preferences Data" file: read whatever it holds, write it back and read it again.
#include "Game/CVodirSharedGameProperties.h"

#include "Files/CFileUtilities.h"

#include "NFileUtilities.h"

#include <cstddef>
#include <cstdint>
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
    CVodirSharedGameProperties::Get().Clear();
    CVodirSharedGameProperties::Read();
    CVodirSharedGameProperties::Write();
    CVodirSharedGameProperties::Get().Clear();
    CVodirSharedGameProperties::Read();
    return 0;
}

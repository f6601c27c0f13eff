/*
 * Holds the process-wide engine hint bits, the start-up clearing of shader caches driven by a
 * registry flag, and the single buffer for the texture-name hint.
 */
#include "Direct3D/Legacy/D3D9/TvnSystem.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Warmer/Vodir3DWarmerUtilities.h"

#include <cstring>

namespace
{
constexpr const char* kSharedConfigKey = "Software\\Transvane\\Direct3D\\SharedConfig";
// 1024 characters plus room for the terminator that TvnSetTextureNameHint always writes.
char sTvnTextureNameHint[1024 + 1] = {};
} // namespace

bool TvnSystem::IsEngineHintOn(uint32_t hints)
{
    return (smEngineHints.load() & hints) != 0;
}

void TvnSystem::SetEngineHints(uint32_t hints, bool on)
{
    if (hints == 0)
        smEngineHints = on ? 0xFFFFFFFFu : 0u;
    else if (on)
        smEngineHints |= hints;
    else
        smEngineHints &= ~hints;
}

void TvnSystem::InitialiseFilesystem()
{
    if (!GetBrixRegistryBoolean(kSharedConfigKey, "ClearShaderCaches", HKEY_CURRENT_USER))
        return;
    std::vector<NFile> caches = Vodir3DWarmerUtilities::GetSystemCaches();
    caches.push_back(Vodir3DWarmerUtilities::GetVodirCache());
    for (NFile& cache : caches)
        if (cache.Exists())
            cache.Delete();
    // The flag is reset only after the deletions, so each request clears the caches once.
    SetBrixRegistryBoolean(kSharedConfigKey, "ClearShaderCaches", false, HKEY_CURRENT_USER);
}

void TvnSetTextureNameHint(const char* name)
{
    if (name == nullptr)
    {
        sTvnTextureNameHint[0] = 0;
        return;
    }
    std::strncpy(sTvnTextureNameHint, name, 1024);
    // strncpy leaves no terminator when the name has 1024 or more characters, so the last byte is
    // set here.
    sTvnTextureNameHint[1024] = 0;
}

const char* TvnGetTextureNameHint()
{
    return sTvnTextureNameHint[0] != 0 ? sTvnTextureNameHint : nullptr;
}

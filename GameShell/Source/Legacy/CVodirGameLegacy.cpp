/*
 * Overrides the game's property lookups for a set of older codes. Some codes get fixed strings or
 * numbers, some get null, and the rest fall through to CVodirGame. The developer name and the
 * setup registry key are built on first request under std::call_once and cached in mutable
 * members. Each is therefore computed once, even through a const object, and its returned pointer
 * stays valid while the object lives. MigrateProperties reuses GetPropertyString to fill property
 * entries that are missing.
 */
#include "Legacy/CVodirGameLegacy.h"

#include "Application/CVodirInfo.h"
#include "Game/CVodirGameProperties.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include <cstdio>

namespace
{
// The formatted setup key's buffer: a longer key does not fit and gives no key at all.
constexpr size_t kRegistryKeyBufferSize = 256;
} // namespace

const uint8_t* CVodirGameLegacy::GetPropertyData(unsigned int code) const
{
    return CVodirGame::GetPropertyData(code);
}

// GetPropertyString is virtual, so "regk" is built from whatever the most derived class answers
// for "cnam" and "pnam", and a null name becomes empty. If snprintf fails or the text needs 256
// bytes or more, mRegistryKey stays empty and null is returned; call_once never retries it.
const char* CVodirGameLegacy::GetPropertyString(unsigned int code) const
{
    switch (code)
    {
        case VodirPropertyCode("asub"):
        case VodirPropertyCode("updc"):
        case VodirPropertyCode("updp"):
            return nullptr;
        case VodirPropertyCode("devn"):
            return "Vodir Interactive";
        case VodirPropertyCode("dvby"):
            return "GenericUI.DevelopmentByVodir";
        case VodirPropertyCode("dvnm"):
            std::call_once(mDevNameOnce,
                           [this] { mDevName = CVodirInfo::Get()->GetDevName().GetStdString(); });
            return mDevName.c_str();
        case VodirPropertyCode("pbby"):
            return "GenericUI.PublishedByVodir";
        case VodirPropertyCode("regk"):
            std::call_once(mRegistryKeyOnce,
                           [this]
                           {
                               const char* company = GetPropertyString(VodirPropertyCode("cnam"));
                               const char* product = GetPropertyString(VodirPropertyCode("pnam"));
                               char buffer[kRegistryKeyBufferSize];
                               const int length = std::snprintf(
                                   buffer, sizeof(buffer), "Software\\%s\\%s\\Setup",
                                   company != nullptr ? company : "", product != nullptr ? product : "");
                               if (length > 0 && size_t(length) < sizeof(buffer))
                                   mRegistryKey = buffer;
                           });
            return mRegistryKey.empty() ? nullptr : mRegistryKey.c_str();
        case VodirPropertyCode("sfnm"):
            return "SaveData";
        // Answers whatever "fnfu" answers, through the same virtual lookup.
        case VodirPropertyCode("updg"):
            return GetPropertyString(VodirPropertyCode("fnfu"));
        default:
            return CVodirGame::GetPropertyString(code);
    }
}

int32_t CVodirGameLegacy::GetPropertyNumber(unsigned int code) const
{
    switch (code)
    {
        case VodirPropertyCode("data"):
        case VodirPropertyCode("xinp"):
            return 1;
        case VodirPropertyCode("fkit"):
        case VodirPropertyCode("whos"):
            return 0;
        case VodirPropertyCode("gpos"):
            return CVodirInfo::Get()->GetFeature("Game Pad") ? 1 : 0;
        // Any non-zero EnableTesterMode value under the current user's application key gives 1.
        case VodirPropertyCode("test"):
            return GetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(), "EnableTesterMode",
                                        HKEY_CURRENT_USER) != 0
                       ? 1
                       : 0;
        default:
            return CVodirGame::GetPropertyNumber(code);
    }
}

// Only entries the properties lack are filled, and a null answer leaves the entry missing. Each
// code is held as a pointer to a five-character array so VodirPropertyCode receives the literal
// itself.
void CVodirGameLegacy::MigrateProperties(CVodirGameProperties& properties)
{
    const std::pair<const char*, const char(*)[5]> fills[] = {
        {kKPropertyCompanyName, &"cnam"},
        {kKPropertyProductName, &"pnam"},
        {kKPropertyAppRegistry, &"regk"},
    };
    for (const auto& [name, code] : fills)
        if (!properties.HasProperty(name))
            if (const char* text = GetPropertyString(VodirPropertyCode(*code)))
                properties.SetProperty(name, text);
}

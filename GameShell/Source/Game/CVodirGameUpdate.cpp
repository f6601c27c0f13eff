// The update service's URLs.

#include "Game/CVodirGame.h"

#include "Application/CVodirInfo.h"
#include "Core/CVodirGPU.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirLanguage.h"

#include <cstdio>

namespace
{
// The host of the makers' update service: a setting of the build.
constexpr const char* kDefaultUpdateServerDomain = "update.vodir.invalid";

// The registry value, written with its default the first time it is read.
NString GetPersistentString(const char* name, const char* fallback)
{
    // Writes the default only when the value is absent, so the first read stores it and later
    // reads return whatever the registry holds, including edits.
    const NString key = Brixwin::GetBrixAppRegistryKey();
    if (!Brixwin::HasBrixRegistryValue(key, name, HKEY_CURRENT_USER))
        SetBrixRegistryString(key, name, fallback, HKEY_CURRENT_USER);
    return GetBrixRegistryString(key, name, HKEY_CURRENT_USER);
}
} // namespace

NString CVodirGame::GetUpdateServerProtocol() const
{
    return GetPersistentString("UpdateServerProtocol", "https://");
}

NString CVodirGame::GetUpdateServerDomain() const
{
    return GetPersistentString("UpdateServerDomain", kDefaultUpdateServerDomain);
}

NString CVodirGame::GetUpdateServerPath() const
{
    return GetPersistentString("UpdateServerPath", "/autoupdate/");
}

NString CVodirGame::GetUpdateServer() const
{
    return GetUpdateServerProtocol() + GetUpdateServerDomain() + GetUpdateServerPath();
}

CVodirURL CVodirGame::GetUpdateURLBase(int blocked) const
{
    CVodirURL url(GetUpdateServer());
    const auto property = [this](const char(&code)[5])
    {
        const char* text = GetPropertyString(VodirPropertyCode(code));
        return text != nullptr ? NString(text) : NString();
    };
    const NString first = property("updp");
    const NString game = property("updg");
    const NString last = property("updc");
    // Each set bit of blocked drops one part: 1 the first segment, 8 the game segment, 2 the last
    // segment and 4 the censored segment. For example, 5 keeps only the game and last segments;
    // empty properties are skipped as well.
    if ((blocked & 1) == 0 && !first.IsEmpty())
        url.AppendPath(first);
    if ((blocked & 8) == 0 && !game.IsEmpty())
    {
        const CVodirInfo* info = CVodirInfo::Get();
        const NString edition = info->GetGameEdition();
        // The edition is appended to the game segment unless it is the standard edition.
        url.AppendPath(edition == info->GetStandardEdition() ? game : game + edition);
    }
    if ((blocked & 2) == 0 && !last.IsEmpty())
        url.AppendPath(last);
    if ((blocked & 4) == 0 && mCensored)
        url.AppendPath(kUpdateURLCensored);
    return url;
}

CVodirURL CVodirGame::GetStringsUpdateURL(const NString& language) const
{
    // Nothing is blocked here. A registry host name replaces the host, then
    // "strings/<language>.strings" is appended.
    CVodirURL url = GetUpdateURLBase(0);
    const NString key = Brixwin::GetBrixAppRegistryKey();
    if (Brixwin::HasBrixRegistryValue(key, "AutoUpdateHostNameStrings", HKEY_CURRENT_USER))
        url.SetHostName(GetBrixRegistryString(key, "AutoUpdateHostNameStrings", HKEY_CURRENT_USER));
    url.AppendPath("strings/");
    url.AppendPath(language + ".strings");
    return url;
}

bool CVodirGame::GetUpdatesAllowed() const
{
    const NString key = Brixwin::GetBrixAppRegistryKey();
    // Update checks are allowed unless the registry holds a false value.
    if (!Brixwin::HasBrixRegistryValue(key, "SoftwareUpdatedCanCheck", HKEY_CURRENT_USER))
        return true;
    return GetBrixRegistryBoolean(key, "SoftwareUpdatedCanCheck", HKEY_CURRENT_USER);
}

// The current GPU as the registry keeps it: its renderer name and video memory; empty without a GPU.
NString CVodirGame::GetRendererDescription()
{
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    if (gpu == nullptr)
        return NString();
    return NString::Format("%s %dMB", gpu->rendererName.GetUTF8(), int(gpu->vramMegabytes));
}

bool CVodirGame::RendererHasChangedSinceLastPlay() const
{
    const NString stored =
        GetBrixRegistryString(Brixwin::GetBrixAppRegistryKey(), "CardRenderer", HKEY_CURRENT_USER);
    // With no stored value or no current GPU, the renderer counts as changed; otherwise the two
    // descriptions are compared as text.
    if (stored.IsEmpty())
        return true;
    const NString current = GetRendererDescription();
    return current.IsEmpty() || stored != current;
}

void CVodirGame::RememberRenderer() const
{
    const NString current = GetRendererDescription();
    // Nothing is written without a GPU, so the last known renderer stays stored.
    if (current.IsNotEmpty())
        SetBrixRegistryString(Brixwin::GetBrixAppRegistryKey(), "CardRenderer", current, HKEY_CURRENT_USER);
}

NString CVodirGame::GetLanguageName() const
{
    // Returns only the ISO 639 code, without the character suffix that GetLanguageCodeForDevice
    // adds.
    return CVodirLanguage::GetISO639LanguageCodeFromISOCode(GetLanguageCode());
}

// The language, the string service's qualifiers and the string substitutions.

#include "Game/CVodirGame.h"

#include "Application/CVodirInfo.h"
#include "Game/CVodirRegistryKeys.h"
#include "Input/CVodirKeyboard.h"
#include "Network/CUpdatingFile.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CVodirLanguage.h"
#include "Strings/CVodirStrings.h"
#include "System/CSystemUtilities.h"

#include "NCommandLine.h"
#include "NPreferences.h"
#include "NSystemUtilities.h"

#include <windows.h>

namespace
{
// The same name serves as the preference key and as the registry value name, so a preference
// choice is mirrored into the registry and the registry copy is read when no preference exists.
constexpr const char* kLanguageSelect = "LanguageSelectMultiValue";

// Holds only the two delivery entries. InitialiseLocalisation installs them before the full map
// exists, and InitialiseStringSubstitutions later writes the same two keys with the same values
// into the complete map.
CVodirStrings::SubstitutionMap GetDeliverySubstitutions()
{
    const CVodirInfo* info = CVodirInfo::Get();
    CVodirStrings::SubstitutionMap map;
    map["delivery_name"] = info->GetSKUName().GetUpper();
    map["os_prefix"] = info->GetPlatformPrefix();
    return map;
}

// The text of a localised key when the tables hold it, else empty.
NString GetOptionalString(const CVodirStrings& strings, const NString& key)
{
    return strings.HasString(key) ? strings.GetString(key) : NString();
}

// The configured key of a mouse button, else the tables' default text.
NString GetMouseKeyText(const CVodirStrings& strings, const NString& valueName, const NString& stringKey)
{
    // A registry binding wins over the default text. For example, a stored code whose key name is
    // "Name" and glyph is "G" yields "Name (G)", and with no glyph just "Name".
    if (Brixwin::HasBrixRegistryValue(kBrixConfigKey, valueName, HKEY_CURRENT_USER))
    {
        const int32_t code = GetBrixRegistryInt32(kBrixConfigKey, valueName, HKEY_CURRENT_USER);
        const CVodirKeyboard* keyboard = CVodirKeyboard::Get();
        NString text = keyboard->GetKeyName(KKeyCode(code));
        const NString glyph = keyboard->GetKeyGlyph(KKeyCode(code));
        if (glyph.IsNotEmpty())
            text += " (" + glyph + ")";
        return text;
    }
    return GetOptionalString(strings, stringKey);
}

// The value of "-beta=value"; leading hyphens do not matter.
NString GetBetaCode()
{
    // The first argument that starts with "beta=" once its leading hyphens are trimmed wins. So
    // "--beta=abc" gives "abc", the text from index 5, just past "beta=". With no such argument
    // the result is empty.
    for (const NString& argument : NCommandLine::Get()->GetArguments())
    {
        NString text = argument;
        text.TrimLeft("-");
        if (text.StartsWith("beta="))
            return text.GetString(5);
    }
    return NString();
}
} // namespace

NString CVodirGame::GetLanguageCodeForDevice(ISOLanguage language)
{
    NString code = CVodirLanguage::GetISO639LanguageCodeFromISOCode(language);
    // Only two-letter codes get the suffix: "xx" becomes "xx_" followed by the character code,
    // while codes of any other length are returned as they are.
    if (code.GetLength() == 2)
        code += "_" + CVodirLanguage::GetISOCharacterCodeFromISOCode(language);
    return code;
}

void CVodirGame::InitialiseLocalisation()
{
    const CVodirInfo* info = CVodirInfo::Get();
    const char* product = GetPropertyString(VodirPropertyCode("dvnm"));
    CVodirStrings& strings = CVodirStrings::Get();
    // A missing product property becomes an empty prefix rather than a null.
    strings.SetPrefixes(product != nullptr ? NString(product) : NString(), info->GetPlatformPrefix(),
                        info->GetSKUName().GetUpper());
    const CVodirStrings::SubstitutionMap delivery = GetDeliverySubstitutions();
    strings.SetSubstitutions(delivery);

    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    NString selection;
    NPreferences* preferences = NPreferences::Get();
    // A stored preference takes precedence and is copied into the registry; without it, the
    // registry value from an earlier run is used.
    if (preferences->HasKey(kLanguageSelect))
    {
        selection = preferences->GetValueString(kLanguageSelect);
        SetBrixRegistryString(appKey, kLanguageSelect, selection, HKEY_CURRENT_USER);
    }
    else
        selection = GetBrixRegistryString(appKey, kLanguageSelect, HKEY_CURRENT_USER);
    // An empty selection falls back to the device language built from the game's language code.
    const NString language = selection.IsNotEmpty() ? selection : GetLanguageCodeForDevice(GetLanguageCode());

    CVodirLanguage::SetCurrent(language);
    CVodirLanguage::Get().SetPreferredLanguage(GetLanguageCode());
    // The strings service calls back into GetLocalisedOverrideStringsCache for a language's
    // override file. The lambda captures this, so the game must outlive the service's use of it.
    strings.SetStringUpdateFileCallback([this](const NString& name)
                                        { return GetLocalisedOverrideStringsCache(name); });
    strings.SetLanguage(language);
    // The delivery entries are installed again after the language is set, with the same values as
    // before.
    strings.SetSubstitutions(delivery);
    // Guards against a second registration when localisation is initialised more than once.
    if (!strings.HasListener(this))
        strings.AddListener(this);
    CVodirDisplayManager::InitialiseDisplayCaptions(
        "Startup.ResCaptionWidthHeight", "Startup.ResCaptionRefreshRate", "Startup.ResCaptionStretched",
        "Startup.Thousands", "Startup.Millions");
}

NFile CVodirGame::GetLocalisedOverrideStringsCache(const NString& language)
{
    // Each language gets one updating file, kept alive in the cache. A repeat call returns the
    // file already made and builds no new URL or folder.
    if (auto found = mOverrideStringsCache.find(language); found != mOverrideStringsCache.end())
        return found->second->GetFile();
    const CVodirURL url = GetStringsUpdateURL(language);
    // The file lives at "<language>.lproj/AutoUpdate.strings" under the cache folder, and the
    // directory is created on first use.
    NFile folder = GetGamePreferences(kCacheFolderName, true).GetChild(language + ".lproj");
    if (!folder.Exists())
        folder.CreateDirectory();
    auto file = std::make_unique<CUpdatingFile>(NFile(), folder.GetChild(NString("AutoUpdate") + ".strings"),
                                                url.GetAsString(), GetUpdatesAllowed(), 60);
    // The path is read before the unique pointer is moved into the map, since the local is empty
    // afterwards.
    const NFile result = file->GetFile();
    mOverrideStringsCache.emplace(language, std::move(file));
    return result;
}

void CVodirGame::InitialiseStringSubstitutions()
{
    CVodirStrings& strings = CVodirStrings::Get();
    const CVodirInfo* info = CVodirInfo::Get();
    NString displayName = info->GetProductDisplayName();
    const NString gameCode = info->GetGameCode();
    const NString productCode = info->GetGameProductCode();
    // GetOptionalString covers keys the tables may lack; the support email, platform name and chat
    // name go through GetString directly.
    const NString publisher = GetOptionalString(strings, "GameInfo.OriginalPublisher");
    const NString developer = GetOptionalString(strings, "GameInfo.OriginalDeveloper");
    const NString supportEmail = strings.GetString("Vodir.VodirSupportEmail");
    const NString betaCode = GetBetaCode();
    const NString accessID = info->GetURLAccessID("AccessID");
    const NString platformName = strings.GetString("Startup.PlatformName");
    const NString skuName = info->GetSKUName();
    const NString platformPrefix = info->GetPlatformPrefix();
    NString modelName = CSystemUtilities::GetModelName();
    // The readable name is appended only when it differs; e.g. model "M1" with readable name
    // "Desk" becomes "M1 (Desk)".
    if (const NString readable = CSystemUtilities::GetHumanReadableModelName(modelName);
        readable != modelName)
        modelName += " (" + readable + ")";
    const NString chatName = strings.GetString("VodirNetUI.Chat");
    const NString masID = GetOptionalString(strings, "GameInfo.MASID");
    const NString languageCode =
        CVodirLanguage::GetISO639LanguageCodeFromISOCode(GetLanguageCode()).GetLower();
    const char* productName = GetPropertyString(VodirPropertyCode("pnam"));
    if (displayName.IsEmpty() && productName != nullptr)
        displayName = productName;
    const NString rightClick =
        GetMouseKeyText(strings, "AlternateRightClickKey", "StockSpecificationAlerts.MouseKeyBinding");
    const NString middleClick =
        GetMouseKeyText(strings, "AlternateMiddleClickKey", "StockSpecificationAlerts.MiddleMouseKeyBinding");

    // After the constant is subtracted, bits 16–23 hold the major, 8–15 the minor and 0–7 the
    // patch number. A remainder of 0x000A0F00 gives "10.15", and 0x000A0F02 gives "10.15.2",
    // because a zero patch is left out.
    const uint32_t os = NSystemUtilities::GetOSVersion() - 0x30000000u;
    const int major = int((os >> 16) & 0xFF), minor = int((os >> 8) & 0xFF), patch = int(os & 0xFF);
    const NString osVersion = patch != 0 ? NString::Format("%d.%d.%d", major, minor, patch)
                                         : NString::Format("%d.%d", major, minor);
    const char* emailCode = GetPropertyString(VodirPropertyCode("fnfe"));

    // Starts from the current map, so entries set elsewhere survive and only the keys below are
    // overwritten.
    CVodirStrings::SubstitutionMap map = strings.GetSubstitutions();
    map["delivery_name"] = skuName.GetUpper();
    map["os_prefix"] = platformPrefix;
    map["copyright_year"] = "2019";
    map["current_year"] = "2019";
    map["game_code_email"] = emailCode != nullptr ? NString(emailCode) : NString();
    map["game_code"] = gameCode;
    map["game_product_code"] = productCode;
    map["game_edition"] = info->GetGameEdition();
    map["game_file_name"] = productName != nullptr ? NString(productName) : NString();
    map["game_name_base"] = displayName;
    map["game_name"] = displayName;
    map["game_version"] = info->GetVersionShort();
    map["game_version_long"] = info->GetVersion();
    map["game_version_formatted"] = GetFormattedVersionString();
    map["language_code"] = languageCode;
    map["original_developer"] = developer;
    map["original_publisher"] = publisher;
    map["os_name"] = platformName;
    map["os_version"] = osVersion;
    map["sku_name"] = info->GetURLSKUName();
    map["support_email"] = supportEmail;
    map["update_code"] = betaCode;
    map["url_access_id"] = accessID;
    map["model_name"] = modelName;
    map["disk_type"] = "DVD";
    map["disk_type_plural"] = "DVD";
    map["im_client_name"] = chatName;
    map["MAS_ID"] = masID;
    map["right_click_key"] = rightClick;
    map["middle_click_key"] = middleClick;
    strings.SetSubstitutions(map);
}

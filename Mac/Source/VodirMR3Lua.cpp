/*
 * Builds the Lua "Vodir" library through which the scripts reach platform services. These cover
 * display and aspect data, the on-screen keyboard, help overlays, cloud sync, links and support
 * e-mail, frame-rate limits, home-bar control and number helpers. LuaInitVodir registers the
 * function table, sets configuration globals from preferences and the registry, and creates the
 * three userdata metatables, leaving the stack balanced. The numeric helpers compute in float and
 * saturate to the int range. FileModTracker polls the modification times of the Lua files under
 * Data/ and feeds changes to a change monitor.
 */
#include "VodirMR3Lua.h"

#include "Marendo3Hacks.h"
#include "VodirGFXSettings.h"
#include "VodirLuaObjects.h"

#include "FileSystems/fsChangeNotifications.h"
#include "FileSystems/fsTools.h"
#include "luaChangeNotifications.h"
#include "luaPoint.h"

#include <Application/CVodirInfo.h>
#include <Application/CVodirPushNotifications.h>
#include <Cloud/CVodirCloudDrive.h>
#include <Device/Vodir3DDevice.h>
#include <Email/CVodirEmailPresenter.h>
#include <Files/CBrixDrive.h>
#include <Network/CInternetUtilities.h>
#include <Strings/CVodirStrings.h>
#include <VFS/VFile.h>
#include <Controllers/CVodirGameWindowController.h>
#include <Game/CVodirGame.h>
#include <Input/BrixInput.h>
#include <Input/CVodirVirtualKeyboard.h>
#include <Marendo3/CMarendo_3Game.h>
#include <NPreferences.h>
#include <NString.h>
#include <Registry/CBrixRegistryAccessors.h>
#include <Registry/CVodirBrixRegistry.h>
#include <User Interface/HelpOverlayUI/CVodirHelpOverlay.h>
#include <User Interface/HelpOverlayUI/CVodirHelpOverlayRenderer.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

extern "C"
{
#include "lauxlib.h"
}

namespace VodirMR3Lua
{

namespace
{

// Frame-rate limit used when battery saving is off, and the value that BatterySaverFPS is compared
// against.
constexpr const char* kD3DConfigKey = "Software\\Transvane\\Direct3D\\Config";

int RegInt(const NString& key, const char* name)
{
    return GetBrixRegistryInt32(key, NString(name), HKEY_CURRENT_USER);
}

NString AppKey()
{
    return Brixwin::GetBrixAppRegistryKey();
}

// Stores the index in the registry and mirrors both the index and its scale into globals, keeping
// the scripts and storage in step.
void SetFastWheel(lua_State* L, int index)
{
    SetBrixRegistryInt32(AppKey(), NString("FastWheelScaleIndex"), index, HKEY_CURRENT_USER);
    lua_pushnumber(L, index);
    lua_setglobal(L, "VodirFastWheelScaleIndex");
    lua_pushnumber(L, Marendo3Hacks::GetFastWheelScale(index));
    lua_setglobal(L, "VodirFastWheelScale");
}

int l_GetUseMobileUI(lua_State* L)
{
    lua_pushboolean(L, Marendo3Hacks::GetUseMobileUI());
    return 1;
}

int l_UIUpdate(lua_State*)
{
    // Created on the first call and kept for the program's life; each call passes the Lua files
    // modified since the previous poll to the monitor.
    static FileModTracker* tracker = new FileModTracker("Data/");
    static ZEK::CLuaChangeNotificationsMonitor monitor;
    monitor.Change(tracker->Poll());
    return 0;
}

int l_GetAspectRatio(lua_State* L)
{
    unsigned width = 0, height = 0;
    Marendo3Hacks::GetAspectRatio(width, height);
    lua_pushnumber(L, lua_Number(width));
    lua_pushnumber(L, lua_Number(height));
    return 2;
}

int l_ShowKeyboard(lua_State* L)
{
    // When the game ignores the keyboard, the call returns at once, before any argument is
    // checked.
    if (auto* game = dynamic_cast<CMarendo_3Game*>(CVodirGame::Get()); game && game->GetIgnoreKeyboard())
        return 0;
    const int n = lua_gettop(L);
    if (n < 1)
        return luaL_error(L, "ShowKeyboard requires at least 1 argument");
    // An optional box in argument 2 becomes the keyboard's focus rectangle, with negative width or
    // height clamped to 0.
    if (n >= 2)
        if (const YOK::Box* box = ZEK::lua_CheckBox(L, 2, false))
            if (CVodirVirtualKeyboard* keyboard = CVodirVirtualKeyboard::Get())
                keyboard->SetFocusArea(NRectangleT<float>(float(box->min.x), float(box->min.y),
                                                          std::max(0.0f, float(box->max.x) - float(box->min.x)),
                                                          std::max(0.0f, float(box->max.y) - float(box->min.y))));
    std::string text;
    if (n >= 3 && lua_isstring(L, 3))
        text = lua_tostring(L, 3);
    // Argument 4 limits the initial text to that many NString characters: a limit of 3 on "hello"
    // gives "hel". A negative limit, or one at or past the length, keeps the whole text; a nil
    // fourth argument reads as 0 and empties it.
    if (n >= 4)
    {
        const int limit = int(lua_tonumber(L, 4));
        NString whole(text.c_str());
        if (limit >= 0 && NIndex(limit) < whole.GetLength())
            whole = whole.GetLeft(NIndex(limit));
        text = whole.GetUTF8();
    }
    // A false first argument hides the keyboard, but only if it is visible.
    if (lua_toboolean(L, 1))
        Brixwin::ShowBrixKeyboard(VodirVirtualKeyboard::Type(1), NString(text.c_str()), 0);
    else if (Brixwin::IsBrixKeyboardVisible())
        Brixwin::HideBrixKeyboard();
    return 0;
}

int l_ShowHelpOverlay(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "ShowHelpOverlay requires at least 1 argument");
    CVodirGame* game = CVodirGame::Get();
    CVodirHelpOverlay* overlay = game ? game->GetHelpOverlay() : nullptr;
    if (!overlay)
        return 0;
    // A false first argument ends the overlay. Otherwise the page (argument 2) and the highlight
    // SVG (argument 3) default to empty strings, and the overlay is sized at one eighth of the
    // screen resolution, as the renderer objects are.
    if (!lua_toboolean(L, 1))
    {
        overlay->EndHelpOverlay();
        return 0;
    }
    const char* page = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    const char* svg = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
    int w = 0, h = 0;
    Marendo3Hacks::GetResolution(w, h);
    const float sw = float(w) * 0.125f, sh = float(h) * 0.125f;
    NDictionary data;
    data.SetValue("screen_width", NString(std::to_string(sw).c_str()));
    data.SetValue("screen_height", NString(std::to_string(sh).c_str()));
    data.SetValue("highlight_svg", NString(svg));
    overlay->SetOverlayData(NRectangleT<float>(0, 0, sw, sh), data, true);
    overlay->SetHelpOverlay(NString(page), NString("annotations/overview"));
    overlay->ShowHelpOverlay();
    return 0;
}

// Bound to both CrashGame and OpenPreferences, so both do nothing.
int l_NoEffect(lua_State*)
{
    return 0;
}

// The save file at the engine path becomes the one attachment of crash reports.
int l_RegisterWithCrashReporter(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    // The engine path is translated to a system file; if the result is invalid, nothing is
    // registered.
    const NFile file = CBrixDrive::TranslateToFile(path).GetSystemFile();
    if (file.IsValid())
        CVodirGame::RegisterSaveGamesWithCrashReporter({file.GetPath()});
    return 0;
}

int l_ToFixedNum(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    const int scale = luaL_checkint(L, 2);
    lua_pushnumber(L, ToFixedNum(text, scale));
    return 1;
}

int l_ConvertToFloatAndDiv(lua_State* L)
{
    const int a = luaL_checkint(L, 1), b = luaL_checkint(L, 2), c = luaL_checkint(L, 3);
    lua_pushnumber(L, ConvertToFloatAndDiv(a, b, c));
    return 1;
}

int l_ConvertToFloatAndMul(lua_State* L)
{
    const int a = luaL_checkint(L, 1), b = luaL_checkint(L, 2), c = luaL_checkint(L, 3);
    lua_pushnumber(L, ConvertToFloatAndMul(a, b, c));
    return 1;
}

int l_SetIsArchitectMode(lua_State* L)
{
    // Any argument that is not a boolean raises a Lua error.
    luaL_checktype(L, 1, LUA_TBOOLEAN);
    s_VodirIsArchitectMode = lua_toboolean(L, 1) != 0;
    return 0;
}

int l_SynchroniseCloudData(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TBOOLEAN);
    // Argument 2 is a wait in milliseconds, turned into seconds: 1500 gives 1.5; a missing or
    // non-numeric value gives 0. A true first argument synchronises now, a false one starts an
    // asynchronous sync.
    const double wait = lua_isnumber(L, 2) ? double(lua_tonumber(L, 2)) / 1000.0 : 0.0;
    if (CVodirCloudDrive* drive = CVodirCloudDrive::Get())
    {
        if (lua_toboolean(L, 1))
            drive->SynchroniseNow(wait);
        else
            drive->AsyncSynchronise(wait);
    }
    return 0;
}

int l_SetFastWheelScale(lua_State* L)
{
    SetFastWheel(L, luaL_checkint(L, 1));
    return 0;
}

int l_GetResolution(lua_State* L)
{
    int w = 0, h = 0;
    Marendo3Hacks::GetResolution(w, h);
    lua_pushnumber(L, w);
    lua_pushnumber(L, h);
    return 2;
}

int l_NFCNormalizeUTF8(lua_State* L)
{
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    const std::string out = NFCNormalize(std::string(text, len));
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

int l_SetBatterySaver(lua_State* L)
{
    // With battery saving on, the app's BatterySaverFPS applies; with it off, the Direct3D
    // config's MaxFramesPerSecond is restored. Negative values clamp to 0 for every device.
    const int limit =
        lua_toboolean(L, 1) ? RegInt(AppKey(), "BatterySaverFPS") : RegInt(NString(kD3DConfigKey), "MaxFramesPerSecond");
    const Vodir3DDevice::LockedDeviceList devices = Vodir3DDevice::GetLockedDeviceList();
    for (Vodir3DDevice* device : devices.Get())
        device->SetMaxFramesPerSecond(unsigned(std::max(0, limit)));
    return 0;
}

int l_TryAutoHideHomeBar(lua_State*)
{
    Marendo3Hacks::TryAutoHideHomeBar();
    return 0;
}

int l_SetAutoHideHomeBar(lua_State* L)
{
    Marendo3Hacks::SetAutoHideHomeBar(lua_toboolean(L, 1) != 0);
    return 0;
}

int l_GetAutoHideHomeBar(lua_State* L)
{
    lua_pushboolean(L, Marendo3Hacks::GetAutoHideHomeBar());
    return 1;
}

int l_DeviceHasHomeBar(lua_State* L)
{
    lua_pushboolean(L, Marendo3Hacks::DeviceHasHomeBar());
    return 1;
}

CVodirHelpOverlay* HelpOverlay()
{
    CVodirGame* game = CVodirGame::Get();
    return game ? game->GetHelpOverlay() : nullptr;
}

int l_ClearOverlayCache(lua_State*)
{
    if (CVodirHelpOverlay* overlay = HelpOverlay())
        overlay->GetRenderer().ClearCache();
    return 0;
}

int l_BeginPrewarmWebView(lua_State*)
{
    if (CVodirHelpOverlay* overlay = HelpOverlay())
        overlay->GetRenderer().BeginPrewarmWebView();
    return 0;
}

int l_EndPrewarmWebView(lua_State*)
{
    if (CVodirHelpOverlay* overlay = HelpOverlay())
        overlay->GetRenderer().EndPrewarmWebView();
    return 0;
}

// A function-local static shared by SetSupportSiteAddress and OpenLink; it stays empty until set.
std::string& SupportSiteAddress()
{
    static std::string address;
    return address;
}

NString Localised(const char* key)
{
    return CVodirStrings::Get().GetString(NString(key));
}

// Attaches the preferences text and up to three save files from AppData/ExSaves.
void SendSupportEmail()
{
    CVodirEmailPresenter email(Localised("Vodir.VodirSupportEmail"), Localised("GenericUI.SupportEmailSubject"),
                               Localised("GenericUI.SupportEmailBody"));
    email.AddAttachment(CVodirEmailPresenter::kAttachmentText, NString("Preferences.txt"),
                        CVodirGame::GetGamePreferences(NString("Preferences Data"), false));
    std::vector<NFile> saves = CBrixDrive::TranslateToFile("AppData/ExSaves").GetSystemFile().GetChildren();
    // The reversed comparison sorts newest first, and stable_sort keeps files with equal times in
    // listing order, so the three taken below are the most recent.
    std::stable_sort(saves.begin(), saves.end(), [](const NFile& a, const NFile& b) {
        return b.GetModificationTime() < a.GetModificationTime();
    });
    for (size_t i = 0; i < saves.size() && i < 3; ++i)
        email.AddAttachment(CVodirEmailPresenter::kAttachmentBinary, saves[i].GetName(), saves[i]);
    if (email.PresentEmail() == 2)
        CVodirEmailPresenter::WaitForCompletion();
}

// The support URL key is appended to the configured site address, and the support e-mail key sends
// an e-mail. Any other key is looked up as a localised string, and the result is launched as a
// URL.
int l_OpenLink(lua_State* L)
{
    const std::string key = luaL_checkstring(L, 1);
    if (key == "Vodir.VodirSupportURL")
        CInternetUtilities::LaunchURL(NString(SupportSiteAddress().c_str()) + Localised(key.c_str()));
    else if (key != "Vodir.VodirSupportEmail")
        CInternetUtilities::LaunchURL(Localised(key.c_str()));
    else
        SendSupportEmail();
    return 0;
}

int l_GetVersion(lua_State* L)
{
    const std::string version = CVodirInfo::Get()->GetVersion().GetUTF8();
    lua_pushlstring(L, version.data(), version.size());
    return 1;
}

int l_RequestReview(lua_State*)
{
    CVodirAppStore::RequestReview();
    return 0;
}

// Each name is called from the scripts as Vodir.<name>; the null pair ends the list for
// luaL_openlib.
const luaL_Reg s_VodirLib[] = {
    {"GetUseMobileUI", l_GetUseMobileUI},
    {"UIUpdate", l_UIUpdate},
    {"GetAspectRatio", l_GetAspectRatio},
    {"ShowKeyboard", l_ShowKeyboard},
    {"ShowHelpOverlay", l_ShowHelpOverlay},
    {"ClearOverlayCache", l_ClearOverlayCache},
    {"BeginPrewarmWebView", l_BeginPrewarmWebView},
    {"EndPrewarmWebView", l_EndPrewarmWebView},
    {"RequestReview", l_RequestReview},
    {"GetVersion", l_GetVersion},
    {"OpenLink", l_OpenLink},
    {"ToFixedNum", l_ToFixedNum},
    {"ConvertToFloatAndDiv", l_ConvertToFloatAndDiv},
    {"ConvertToFloatAndMul", l_ConvertToFloatAndMul},
    {"SetIsArchitectMode", l_SetIsArchitectMode},
    {"NewAnalyticsEvent", l_NewAnalyticsEvent},
    {"NewOverlayRenderer", l_NewOverlayRenderer},
    {"SynchroniseCloudData", l_SynchroniseCloudData},
    {"LoadGFXSettings", l_LoadGFXSettings},
    {"SaveGFXSettings", l_SaveGFXSettings},
    {"SetFastWheelScale", l_SetFastWheelScale},
    {"GetResolution", l_GetResolution},
    {"NFCNormalizeUTF8", l_NFCNormalizeUTF8},
    {"SetBatterySaver", l_SetBatterySaver},
    {"TryAutoHideHomeBar", l_TryAutoHideHomeBar},
    {"SetAutoHideHomeBar", l_SetAutoHideHomeBar},
    {"GetAutoHideHomeBar", l_GetAutoHideHomeBar},
    {"DeviceHasHomeBar", l_DeviceHasHomeBar},
    {"RegisterWithCrashReporter", l_RegisterWithCrashReporter},
    {"CrashGame", l_NoEffect},
    {"OpenPreferences", l_NoEffect},
    {nullptr, nullptr},
};

void SetBoolGlobal(lua_State* L, const char* name, bool value)
{
    lua_pushboolean(L, value);
    lua_setglobal(L, name);
}

void SetIntGlobal(lua_State* L, const char* name, int value)
{
    lua_pushnumber(L, value);
    lua_setglobal(L, name);
}

} // namespace

// Records every *.lua file under root with its time. An entry is added only when
// GetFileModificationTime returns false, the result Poll also treats as a successful read. Files
// created later are not tracked.
FileModTracker::FileModTracker(const std::string& root) : m_root(root)
{
    std::vector<std::string> files;
    YOK::GetFilesListRec(files, root.c_str(), "*.lua");
    for (const std::string& file : files)
    {
        YOK::DateTime time;
        if (!YOK::GetFileModificationTime(file.c_str(), time))
            m_entries.push_back({file, time});
    }
}

// Reports each tracked file whose time has moved forward, then stores the new time so each change
// is reported once. Files whose time cannot be read are skipped for this round.
std::vector<YOK::NotificationInfo> FileModTracker::Poll()
{
    std::vector<YOK::NotificationInfo> changes;
    for (Entry& entry : m_entries)
    {
        YOK::DateTime time;
        if (YOK::GetFileModificationTime(entry.path.c_str(), time))
            continue;
        if (entry.time < time)
        {
            changes.push_back({entry.path, YOK::NotificationInfo::Modified});
            entry.time = time;
        }
    }
    return changes;
}

// NaN gives 0. Otherwise the value is rounded or truncated first and then clamped. As a float,
// 2^31 is the first value past INT_MAX, so 3e9 gives INT_MAX and -3e9 gives INT_MIN.
int FloatToIntSaturated(float value, bool round)
{
    if (std::isnan(value))
        return 0;
    const float v = round ? std::round(value) : std::trunc(value);
    if (v >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (v < -2147483648.0f)
        return std::numeric_limits<int>::min();
    return int(v);
}

// Parses the leading float, scales it and truncates toward zero: "1.25" with scale 100 gives 125,
// and "-0.75" with scale 10 gives -7. Text with no number parses as 0.
int ToFixedNum(const char* text, int scale)
{
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    return FloatToIntSaturated(value * float(scale), false);
}

// Computes a * c / b in float and rounds half away from zero: (7, 2, 3) gives 21 / 2 = 10.5, which
// becomes 11. If b is 0, the result is infinity and clamps, or NaN for a zero product, which gives
// 0.
int ConvertToFloatAndDiv(int a, int b, int c)
{
    return FloatToIntSaturated(float(a) * float(c) / float(b), true);
}

// Computes a / c * b: (7, 3, 2) gives 3.5 * 3 = 10.5, which rounds to 11.
int ConvertToFloatAndMul(int a, int b, int c)
{
    return FloatToIntSaturated(float(a) / float(c) * float(b), true);
}

// Returns the input unchanged if ICU cannot supply the NFC normaliser or normalisation fails.
// Otherwise it composes characters, so "e" followed by a combining acute accent becomes the single
// character "é".
std::string NFCNormalize(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr)
        return text;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    const icu::UnicodeString normal = nfc->normalize(source, status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

void SetSupportSiteAddress(const std::string& address)
{
    SupportSiteAddress() = address;
}

int LuaInitVodir(lua_State* L)
{
    // luaL_openlib leaves the library table on the stack; popping it keeps the stack balanced.
    luaL_openlib(L, "Vodir", s_VodirLib, 0);
    lua_pop(L, 1);

    NPreferences* prefs = NPreferences::Get();
    SetBoolGlobal(L, "VodirPort", true);
    SetBoolGlobal(L, "VodirEnableOldOptions", prefs && prefs->GetValueBool("EnableOldOptions"));
    SetBoolGlobal(L, "VodirMobileUI", Marendo3Hacks::GetUseMobileUI());
    SetBoolGlobal(L, "VodirTargetAndroid", false);
    SetBoolGlobal(L, "VodirPhoneUI", Marendo3Hacks::GetUsePhoneUI());
    SetBoolGlobal(L, "VodirMacUseMobileUI", false);
    SetBoolGlobal(L, "VodirNewRoads", true);
    const int index = RegInt(AppKey(), "FastWheelScaleIndex");
    // A stored index of 0 or less becomes 2.
    SetFastWheel(L, index <= 0 ? 2 : index);
    // The defaults 4000 and 15 apply only when the preference key is missing.
    SetIntGlobal(L, "VodirRoadSnapDistance",
                 prefs && prefs->HasKey("RoadSnapDistance") ? prefs->GetValueInt32("RoadSnapDistance") : 4000);
    SetIntGlobal(L, "VodirMaxSteepRoadAngle",
                 prefs && prefs->HasKey("MaxSteepRoadAngle") ? prefs->GetValueInt32("MaxSteepRoadAngle") : 15);
    SetBoolGlobal(L, "VodirPreciseFreeformDistances", prefs && prefs->GetValueBool("PreciseFreeformDistances"));
    // Battery saving is offered only when its rate is below the normal frame-rate limit.
    SetBoolGlobal(L, "VodirAllowBatterSaver",
                  RegInt(AppKey(), "BatterySaverFPS") < RegInt(NString(kD3DConfigKey), "MaxFramesPerSecond"));

    RegisterGestureUserdata(L);
    RegisterAnalyticsEventUserdata(L);
    RegisterOverlayRendererUserdata(L);
    // Each registration leaves its metatable on the stack, so three entries are popped.
    lua_pop(L, 3);
    return 0;
}

} // namespace VodirMR3Lua

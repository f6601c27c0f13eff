/*
 * Implements the game class on top of CiOSVodirGame: property answers, registry defaults, and
 * copying preferences into the registry. InitialiseRegistry imports the settings bundle first,
 * writes defaults, then calls the base. The shader cache spans two runs: FinishTerminateSelf sets
 * DeleteShaderCache when the shader manager updated its cache, and the next StartInitialiseSelf
 * deletes AppData/ShaderCache and clears the flag. Lifecycle events run script functions through
 * the port links, a mutex-guarded global that callers copy out before calling through it.
 */
#include "Marendo3/CMarendo_3Game.h"

#include "Application/CVodirProcess.h"
#include "Cloud/CVodirCloudDrive.h"
#include "Controllers/CVodirGameWindowController.h"
#include "Direct3D/Shared/TvnD3DShaderTranslation.h"
#include "Files/CBrixDrive.h"
#include "Files/CFileUtilities.h"
#include "Game/CVodirGameProperties.h"
#include "Game/CVodirRegistryKeys.h"
#include "Marendo3/CShaderManager.h"
#include "Marendo3/CShaderManagerLink.h"
#include "Marendo3/ShaderOverride.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/ISOLanguage.h"
#include "System/CSystemUtilities.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "LuaSharedLib.h"
#include "crTerminal.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaVars.h"
#include "zekAppBoot.h"
#include "zekGame.h"
#include "zekListener.h"

#include "NPreferences.h"

// lua.h is a C header, so it is included with C linkage.
extern "C"
{
#include "lua.h"
}

#include <windows.h>

#include <mutex>

namespace
{
// Set by the scripts once the start-up scripts have run.
ZEK::LuaBool sAutorunDone("AutorunDone", false);

// Value names shared by the registry and the preferences.
const NString kFontScaleModifier = "FontScaleModifier";
const NString kResetFontScaleModifier = "ResetFontScaleModifier";
const NString kEditableDataRoot = "EditableDataRoot";
const NString kEditableScripts = "EditableScripts";

// Guards gPortLinks. Set and Get copy the whole struct under the lock, so callers invoke the links
// on their copy without holding it.
std::mutex gPortLinksLock;
CMarendo_3Game::PortLinks gPortLinks;

// Calls a global script function without arguments or results; an error goes to the console.
void CallScriptFunction(const char* name)
{
    // Does nothing without a Lua state. The stack top is saved and restored, so the pushed
    // function or the error message is popped whether the call succeeds or fails. A global that is
    // not a function makes lua_pcall fail, and that error reaches the console.
    lua_State* L = ZEK::g_pLua;
    if (L == nullptr)
        return;
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    if (lua_pcall(L, 0, 0, 0) != 0)
    {
        const char* error = lua_tostring(L, -1);
        ConsoleError(error != nullptr ? error : name);
    }
    lua_settop(L, top);
}

// Without an installed link the task is dropped; the link's result is ignored.
void RunOnScriptThread(const std::function<void()>& task)
{
    const CMarendo_3Game::PortLinks links = CMarendo_3Game::GetPortLinks();
    if (links.runOnScriptThreadSync != nullptr)
        links.runOnScriptThreadSync(task);
}

void PauseListenerSounds(bool pause, bool force)
{
    if (ZEK::g_pGame == nullptr)
        return;
    if (ZEK::Listener* listener = ZEK::g_pGame->GetListener())
        listener->PauseSounds(pause, force);
}

// Each present preference, typed, written forced under the game key; floats widen to double.
void ImportPreferences(const NString& key)
{
    // Only keys present in the preferences are written. Values pass through float before widening,
    // so they keep only float precision. The ortho scales are multiplied by 0.025: a preference of
    // 12 becomes 0.3 and 1 becomes 0.025, matching InitialiseRegistry's defaults.
    NPreferences* preferences = NPreferences::Get();
    const auto readFloat = [preferences](const char* name) { return float(preferences->GetValueFloat64(name)); };
    for (const char* name : {"EnableOrthoCameraInArchitectMode", "DisableOverlayBlendInArchitectMode",
                             "UseDepthShadingInArchitectMode"})
        if (preferences->HasKey(name))
            SetBrixRegistryBoolean(key, name, preferences->GetValueBool(name), kRoot);
    for (const char* name : {"OrthoScaleAtMinZoom", "OrthoScaleAtMaxZoom"})
        if (preferences->HasKey(name))
            SetBrixRegistryFloat64(key, name, double(readFloat(name) * 0.025f), kRoot);
    for (const char* name : {"ArchitectModeMinZoom", "ArchitectModeMaxZoom", "OverlayToneFactorInArchitectMode",
                             "FoliageLODMultiplier", "FoliageDensity", "SmokeDensityFactor"})
        if (preferences->HasKey(name))
            SetBrixRegistryFloat64(key, name, double(readFloat(name)), kRoot);
    if (preferences->HasKey("VodirShadowShaderQuality"))
        SetBrixRegistryInt32(key, "VodirShadowShaderQuality", preferences->GetValueInt32("VodirShadowShaderQuality"),
                             kRoot);
    if (preferences->HasKey("VodirLowResGameplayScaleFactor"))
    {
        // A full-size factor means no reduced resolution at all.
        const float factor = readFloat("VodirLowResGameplayScaleFactor");
        // A factor of exactly 1.0 is stored as 0.0; any other value, such as 0.5, is stored as is.
        SetBrixRegistryFloat64(key, "VodirLowResGameplayScaleFactor", factor == 1.0f ? 0.0 : double(factor), kRoot);
    }
    // Read and stored as a double, without the float narrowing of the other values.
    if (preferences->HasKey("PressMoveLimit"))
        SetBrixRegistryFloat64(key, "PressMoveLimit", preferences->GetValueFloat64("PressMoveLimit"), kRoot);
}
} // namespace

// Returns a new heap object that the caller owns.
CVodirGame* CVodirGame::Create()
{
    return new CMarendo_3Game();
}

void CMarendo_3Game::SetPortLinks(const PortLinks& links)
{
    std::lock_guard hold(gPortLinksLock);
    gPortLinks = links;
}

CMarendo_3Game::PortLinks CMarendo_3Game::GetPortLinks()
{
    std::lock_guard hold(gPortLinksLock);
    return gPortLinks;
}

CMarendo_3Game::CMarendo_3Game() = default;

CMarendo_3Game::~CMarendo_3Game() = default;

const char* CMarendo_3Game::GetPropertyString(unsigned int code) const
{
    switch (code)
    {
        case VodirPropertyCode("afan"):
            return "Marendo3Data";
        case VodirPropertyCode("cldi"):
            return "iCloud.com.brenholdgames.marendo3";
        case VodirPropertyCode("cnam"):
        case VodirPropertyCode("devn"):
            return "Brenhold Games";
        case VodirPropertyCode("fnfa"):
            return "stddevgame";
        case VodirPropertyCode("fnfe"):
        case VodirPropertyCode("fnfu"):
            return "marendo3";
        case VodirPropertyCode("pnam"):
            return "Marendo3";
        case VodirPropertyCode("gfsn"):
            return "Marendo 3";
        default:
            return CiOSVodirGame::GetPropertyString(code);
    }
}

// Because this answers 4 for "fapi", InitialiseRegistry takes its first rendering branch unless a
// further subclass overrides the code.
int32_t CMarendo_3Game::GetPropertyNumber(unsigned int code) const
{
    switch (code)
    {
        case VodirPropertyCode("fapi"):
            return 4;
        case VodirPropertyCode("ntch"):
            return 8;
        case VodirPropertyCode("vkms"):
            return 1;
        default:
            return CiOSVodirGame::GetPropertyNumber(code);
    }
}

// Runs the base clearing first, then deletes the scripts' user configuration file if it exists.
void CMarendo_3Game::ClearPreferences()
{
    CiOSVodirGame::ClearPreferences();
    NFile profile = GetGamePreferences("VFS/Local/AppData/UserConfig2.lua", false);
    if (profile.Exists())
        profile.Delete();
}

// When the base clearing fails, the local VFS folder is left alone and false is returned. On
// success its contents are deleted but the folder itself stays.
bool CMarendo_3Game::ClearSaveData()
{
    if (!CiOSVodirGame::ClearSaveData())
        return false;
    NFile local = GetGamePreferences("VFS/Local", false);
    if (local.IsDirectory())
        local.DeleteContents();
    return true;
}

// The settings import runs before the defaults, and the base initialisation runs last. The values
// written with Set are written on every start, unlike the Add calls around them. mUsePhoneUI is
// true only for machine type 1.
void CMarendo_3Game::InitialiseRegistry(const NString& key)
{
    ImportSettingsBundle(key);
    const int32_t api = GetPropertyNumber(VodirPropertyCode("fapi"));
    AddBrixRegistryBoolean(kDirect3DKey, "UseMTGL", true, kRoot);
    AddBrixRegistryBoolean(kDirect3DKey, "VBOMinMemToMap", true, kRoot);
    // Only api values 4 and 1 add renderer values; any other value adds none.
    if (api == 4)
    {
        AddBrixRegistryBoolean(kDirect3DKey, "MetalAsyncPipelineStateCreation", true, kRoot);
        AddBrixRegistryBoolean(kDirect3DKey, "MetalAsyncShaderCreation", true, kRoot);
        SetBrixRegistryBoolean(kDirect3DKey, "MetalUseThreadedEncoding", false, kRoot);
        AddBrixRegistryBoolean(kDirect3DKey, "EnableK3DWarmer", true, kRoot);
    }
    else if (api == 1)
    {
        AddBrixRegistryBoolean(kDirect3DKey, "LazyShaderCreation", false, kRoot);
        AddBrixRegistryBoolean(kDirect3DKey, "EnableK3DWarmer", true, kRoot);
    }
    AddBrixRegistryBoolean(key, "EnablOnlinePortal", false, kRoot);
    mUseMobileUI = true;
    mUsePhoneUI = CSystemUtilities::GetMachineType() == 1;
    SetBrixRegistryBoolean(key, "32BitArch", false, kRoot);
    AddBrixRegistryBoolean(key, "EnableHelpOverlayCache", true, kRoot);
    AddBrixRegistryFloat64(key, kFontScaleModifier, 1.0, kRoot);
    AddBrixRegistryBoolean(key, "EnableOrthoCameraInArchitectMode", true, kRoot);
    AddBrixRegistryFloat64(key, "OrthoScaleAtMinZoom", double(0.025f), kRoot);
    AddBrixRegistryFloat64(key, "OrthoScaleAtMaxZoom", double(0.3f), kRoot);
    AddBrixRegistryFloat64(key, "ArchitectModeMinZoom", 2.0, kRoot);
    AddBrixRegistryFloat64(key, "ArchitectModeMaxZoom", 10.0, kRoot);
    AddBrixRegistryBoolean(key, "UseDepthShadingInArchitectMode", true, kRoot);
    AddBrixRegistryInt32(key, "VodirShadowShaderQuality", 1, kRoot);
    AddBrixRegistryInt32(key, "VodirFastWheelScaleSmall", 60, kRoot);
    AddBrixRegistryInt32(key, "VodirFastWheelScaleMedium", 70, kRoot);
    AddBrixRegistryInt32(key, "VodirFastWheelScaleLarge", 80, kRoot);
    AddBrixRegistryFloat64(key, "VodirLowResGameplayScaleFactor", 0.0, kRoot);
    SetBrixRegistryBoolean(kBrixConfigKey, "VerboseFindFile", true, kRoot);
    AddBrixRegistryBoolean(key, "EnableUltraTex", true, kRoot);
    AddBrixRegistryBoolean(key, "Foliage2SidedShader", true, kRoot);
    AddBrixRegistryFloat64(key, "FoliageLODMultiplier", 0.0, kRoot);
    AddBrixRegistryFloat64(key, "FoliageDensity", 1.0, kRoot);
    AddBrixRegistryBoolean(kBrixConfigKey, "ClearSavesEnabled", true, kRoot);
    AddBrixRegistryBoolean(key, "DisableOverlayBlendInArchitectMode", true, kRoot);
    AddBrixRegistryFloat64(key, "OverlayToneFactorInArchitectMode", 0.75, kRoot);
    AddBrixRegistryFloat64(key, "SmokeDensityFactor", 1.0, kRoot);
    AddBrixRegistryFloat64(key, "MaxPanSpeed", 100.0, kRoot);
    AddBrixRegistryInt32(key, "BakedTerrainResolution", 2048, kRoot);
    CiOSVodirGame::InitialiseRegistry(key);
}

// ShowVodirGUI follows ShowPerformanceStats, and the compact layout is always on here. When the
// reset flag is set, both preference keys are removed and the registry gets 1.0, even if
// FontScaleModifier held 1.3. Otherwise the stored modifier is used, or 1.0 when absent.
void CMarendo_3Game::ImportSettingsBundle(const NString& key)
{
    NPreferences* preferences = NPreferences::Get();
    SetBrixRegistryBoolean(kDirect3DKey, "ShowVodirGUI", preferences->GetValueBool("ShowPerformanceStats"), kRoot);
    SetBrixRegistryBoolean(kDirect3DKey, "CompactVodirGUI", true, kRoot);
    double fontScale = 1.0;
    if (preferences->GetValueBool(kResetFontScaleModifier))
    {
        preferences->RemoveKey(kFontScaleModifier);
        preferences->RemoveKey(kResetFontScaleModifier);
    }
    else if (preferences->HasKey(kFontScaleModifier))
        fontScale = preferences->GetValueFloat64(kFontScaleModifier);
    SetBrixRegistryFloat64(key, kFontScaleModifier, fontScale, kRoot);
    ImportPreferences(key);
}

// Installs the shader override callback before the base initialisation. The cache is deleted only
// when the previous run set DeleteShaderCache, and clearing the flag afterwards limits this to
// once per request.
int CMarendo_3Game::StartInitialiseSelf()
{
    TvnD3DShaderTranslation::SetOverrideCallback(&ShaderOverride);
    if (mGameProperties->GetRegistryBoolean("DeleteShaderCache"))
    {
        const NFile appData = GetGamePreferences("AppData", false);
        if (appData.IsDirectory())
            if (NFile cache = appData.GetChild("ShaderCache"); cache.Exists())
                cache.Delete();
        mGameProperties->SetRegistryValueInternal("DeleteShaderCache", NVariant(false));
    }
    CVodirProcess::Get()->SetTerminateMode(kTerminateFast);
    return CiOSVodirGame::StartInitialiseSelf();
}

std::vector<NString> CMarendo_3Game::GetActiveVFSRegkeys()
{
    return CiOSVodirGame::GetActiveVFSRegkeys();
}

// The base conditions are set first, then the two editable-data placeholders come from registry
// strings.
void CMarendo_3Game::InitialiseVFSConditions(CVodirVFSXMLBuilder& builder)
{
    CiOSVodirGame::InitialiseVFSConditions(builder);
    builder.SetValue("${MR3EditableDataRoot}", mGameProperties->GetRegistryString(kEditableDataRoot));
    builder.SetValue("${EditableScripts}", mGameProperties->GetRegistryString(kEditableScripts));
}

// Always returns false, so quitting proceeds only through the scripts' dialog. The dialog is
// requested unless the engine is already quitting or the dialog is already up.
bool CMarendo_3Game::DoAttemptQuit()
{
    if (!ZEK::g_bQuit.load() && !ZEK::g_bQuitDialogUp)
        YOK::Terminal::ShowQuitDialog();
    return false;
}

// The Lua and game-state critical section is held for the script call.
void CMarendo_3Game::ShowQuitDialog()
{
    if (ZEK::g_bQuit.load() || ZEK::g_bQuitDialogUp)
        return;
    YOK::CCriticalSectionGuard guard(ZEK::s_LuaAndGameStateCS);
    CallScriptFunction("QuitDialog");
}

// A null or empty list returns early, without syncing the GUI values or calling the base. A
// case-insensitive match on either launch-clearing setting marks a restart as required. Both GUI
// values then mirror ShowVodirGUI, so compact mode is off whenever the GUI is hidden.
void CMarendo_3Game::DoOverlaySettingsChanged(const std::vector<NString>* settings)
{
    if (settings == nullptr || settings->empty())
        return;
    for (const NString& name : *settings)
        if (name.EqualTo("ClearPreferencesOnLaunch", kNStringNoCase) || name.EqualTo("ClearSavesOnLaunch", kNStringNoCase))
        {
            mGameProperties->SetRegistryValueInternal("RestartRequired", NVariant(true));
            break;
        }
    const bool showGUI = mGameProperties->GetRegistryBoolean("ShowVodirGUI");
    SetBrixRegistryBoolean(kDirect3DKey, "ShowVodirGUI", showGUI, kRoot);
    SetBrixRegistryBoolean(kDirect3DKey, "CompactVodirGUI", showGUI, kRoot);
    CiOSVodirGame::DoOverlaySettingsChanged(settings);
}

// Adds no resolutions.
void CMarendo_3Game::AddResolutions(const VideoOptions&, std::vector<ResInfo>&) {}

// Both bounds are inclusive: 1024x720 passes, 1024x719 and 1280x600 fail.
bool CMarendo_3Game::ValidateResolution(unsigned int width, unsigned int height)
{
    return width >= 1024 && height >= 720;
}

NStatus CMarendo_3Game::DoEventAppDidActivate(CVodirEvent& event)
{
    if (sAutorunDone.m_Value)
        if (const auto notify = GetPortLinks().notifyAppActivate)
            notify();
    return CiOSVodirGame::DoEventAppDidActivate(event);
}

// Sounds are force-paused only when a window exists. Once the start-up scripts have run, the save
// task runs under the critical section, then the menu task, each waited for in that order. The
// deactivate notification follows, and the base handler always runs last.
NStatus CMarendo_3Game::DoEventAppDidDeactivate(CVodirEvent& event)
{
    if (mWindowController->GetWindow() != nullptr)
        PauseListenerSounds(true, true);
    if (sAutorunDone.m_Value)
    {
        RunOnScriptThread(
            []
            {
                YOK::CCriticalSectionGuard guard(ZEK::s_LuaAndGameStateCS);
                CallScriptFunction("BackgroundExecuteSaveGame");
            });
        RunOnScriptThread([] { CallScriptFunction("BackgroundOpenInGameMainMenu"); });
        if (const auto notify = GetPortLinks().notifyAppDeactivate)
            notify();
    }
    return CiOSVodirGame::DoEventAppDidDeactivate(event);
}

// Resumes sounds without forcing before the base activation.
void CMarendo_3Game::ActivateSelf(bool fromStart)
{
    PauseListenerSounds(false, false);
    CiOSVodirGame::ActivateSelf(fromStart);
}

void CMarendo_3Game::DeactivateSelf()
{
    PauseListenerSounds(true, false);
    CiOSVodirGame::DeactivateSelf();
}

// The cloud copy replaces the local profile when the profile path does not translate, gives no
// system file, or names no existing file.
void CMarendo_3Game::InitialiseCloud()
{
    CiOSVodirGame::InitialiseCloud();
    CVodirCloudDrive* drive = CVodirCloudDrive::Get();
    // A fresh installation takes the cloud's copy instead of merging an empty profile into it.
    const VFile profile = CBrixDrive::TranslateToFile(ZEK::kPlayerProfilePath);
    const NFile local = profile.IsValid() ? profile.GetSystemFile() : NFile();
    if (!local.IsValid() || !local.Exists())
        drive->SetCopyCloudOverLocal(true);
    drive->SetOfferOfflineChoice(true);
}

// Requests shader cache deletion for the next start before the base termination runs.
void CMarendo_3Game::FinishTerminateSelf()
{
    if (CShaderManager::Get().HasUpdatedShaderCache())
        mGameProperties->SetRegistryValueInternal("DeleteShaderCache", NVariant(true));
    CiOSVodirGame::FinishTerminateSelf();
}

// The preferences' shader folder is created if missing, and a missing VFS gives an empty install
// location. Language codes absent from the switch keep "English". The static mTerrainBakedDXT is
// forced false here, overriding its initial true.
int CMarendo_3Game::FinishInitialiseSelf()
{
    // Compiled effects: the update folder in the preferences, then the data root and the install location.
    const CVodirVFS* vfs = CVodirVFS::Get();
    CShaderManager::Get().SetShaderUpdateFolders(
        ".fxo", GetGamePreferences("macshaders", true), CFileUtilities::GetDataRoot().GetChild("macshaders"),
        vfs != nullptr ? vfs->GetFile("${BrixAppInstall}/macshaders") : VFile());
    CShaderManagerLink::Install();

    // The engine's localisation takes its language from this key.
    NString language = "English";
    switch (int(GetLanguageCode()))
    {
        case 26:
            language = "German";
            break;
        case 30:
            language = "Spanish";
            break;
        case 37:
            language = "French";
            break;
        case 55:
            language = "Italian";
            break;
        case 57:
            language = "Japanese";
            break;
        case 98:
            language = "Russian";
            break;
        default:
            break;
    }
    // Written under the local machine root, unlike the other values, which use kRoot.
    SetBrixRegistryString("Software\\Brenhold Games\\Marendo3", "Language", language, HKEY_LOCAL_MACHINE);
    mSplitGrannyMeshBuffers = mGameProperties->GetRegistryBoolean("SplitGrannyMeshBuffers");
    mTerrainBakedDXT = false;
    RegFlushKey(nullptr);
    return CiOSVodirGame::FinishInitialiseSelf();
}

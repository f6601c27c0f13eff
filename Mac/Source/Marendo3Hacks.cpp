/*
 * Platform glue that answers the renderer's, terminal's and engine's questions from the registry,
 * the saved display options and the game window. Most switches are read once from the app's
 * current-user registry key and cached in function-local statics; screen size and anti-aliasing
 * round-trip through the game's saved video options. RegisterEngineHooks is the one entry point
 * that installs the renderer link, renderer switches, terminal platform and the game, particle,
 * LOD, script and display hooks, so the engine gets these answers only after it has run.
 */
#include "Marendo3Hacks.h"

#include "LuaSharedLibHooks.h"
#include "VodirAnalytics.h"
#include "VodirMR3Lua.h"
#include "zekScriptSystem.h"
#include "zekAppGame.h"
#include "zekEntityManager.h"
#include "luaViewExports.h"
#include "crTerminalShell.h"
#include "qvArchitectMode.h"
#include "Particles/parManager.h"

#include <Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h>
#include <Direct3D/Legacy/D3DX/TvnDirect3DXBuffer.h>
#include <Display/CVodirDisplayManager.h>
#include <Controllers/CVodirGameWindowController.h>
#include <GDI/CHFont.h>
#include <Game/CVodirGame.h>
#include <Marendo3/CMarendo_3Game.h>
#include <Marendo3/CShaderManager.h>
#include <Marendo3/Vodir3DWarming.h>
#include <Game/CVodirState.h>
#include <Marendo3/ShaderOverride.h>
#include <NPreferences.h>
#include <NRandom.h>
#include <UDevice.h>
#include <Window/CVodirWindow.h>
#include <NString.h>
#include <Registry/CBrixRegistryAccessors.h>
#include <Registry/CVodirBrixRegistry.h>
#include <d3dx9core.h>
#include <reShellLink.h>
#include <reGameSwitches.h>
#include <qvFontRegistry.h>
#include "zekGameObject.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace Marendo3Hacks
{

namespace
{

// All four registry helpers read under the app's key in the current user's hive;
// GetAutoHideHomeBar uses RegPresent to tell a missing value from a stored false.
bool RegBool(const char* name)
{
    return GetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), NString(name), HKEY_CURRENT_USER);
}

int RegInt(const char* name)
{
    return GetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(), NString(name), HKEY_CURRENT_USER);
}

double RegFloat(const char* name)
{
    return GetBrixRegistryFloat64(Brixwin::GetBrixAppRegistryKey(), NString(name), HKEY_CURRENT_USER);
}

bool RegPresent(const char* name)
{
    return Brixwin::HasBrixRegistryValue(Brixwin::GetBrixAppRegistryKey(), NString(name), HKEY_CURRENT_USER);
}

// A null path gives false, so callers can pass an object path that may be missing.
bool Contains(const char* path, const char* part)
{
    return path != nullptr && std::strstr(path, part) != nullptr;
}

// Null text gives false; an empty prefix matches any non-null text.
bool StartsWith(const char* text, const char* prefix)
{
    return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// With no game object the VideoOptions are returned as default-constructed.
VideoOptions LoadOptions()
{
    VideoOptions options;
    if (CVodirGame* game = CVodirGame::Get())
        game->LoadDisplayOptions(options, NString(""));
    return options;
}

// A null device or name is ignored; otherwise the value goes to the device's core under its type
// tag.
void SetSpecConstant(IDirect3DDevice9* device, const char* name, Vodir3D::SpecConstantType type, const void* value)
{
    if (device == nullptr || name == nullptr)
        return;
    TvnDirect3DDevice9::CoreOf(device)->SetSpecConstant(name, type, value);
}

// The renderer's questions, answered by the switches.
class RendererLink final : public QV::ShellLink
{
  public:
    // Each override forwards to the free function of the same name, so the renderer and the rest
    // of this file see one set of answers.
    void SetSpecConstantInt(IDirect3DDevice9* device, const char* name, int value) override
    {
        Marendo3Hacks::SetSpecConstantInt(device, name, value);
    }
    void SetSpecConstantBool(IDirect3DDevice9* device, const char* name, bool value) override
    {
        Marendo3Hacks::SetSpecConstantBool(device, name, value);
    }
    void SetSpecConstantFloat(IDirect3DDevice9* device, const char* name, float value) override
    {
        Marendo3Hacks::SetSpecConstantFloat(device, name, value);
    }
    float GetArchitectModeMinZoom() override { return Marendo3Hacks::GetArchitectModeMinZoom(); }
    float GetArchitectModeMaxZoom() override { return Marendo3Hacks::GetArchitectModeMaxZoom(); }
    bool EnableOrthoCameraInArchitectMode() override
    {
        return Marendo3Hacks::EnableOrthoCameraInArchitectMode();
    }
    float GetOrthoScaleAtMaxZoom() override { return Marendo3Hacks::GetOrthoScaleAtMaxZoom(); }
    float GetOrthoScaleAtMinZoom() override { return Marendo3Hacks::GetOrthoScaleAtMinZoom(); }
    void GetResolution(int& width, int& height) override { Marendo3Hacks::GetResolution(width, height); }
    void SetResolution(int width, int height) override { Marendo3Hacks::SetResolution(width, height); }
    // Copies the shader bytes out and then releases the buffer on both paths, since
    // GetShaderBinary can hand back a created buffer even when it returns false.
    bool GetShaderBinary(const char* name, std::vector<unsigned char>& out) override
    {
        ID3DXBuffer* buffer = nullptr;
        const bool found = Marendo3Hacks::GetShaderBinary(name, buffer);
        if (found)
        {
            const auto* bytes = static_cast<const unsigned char*>(buffer->GetBufferPointer());
            out.assign(bytes, bytes + buffer->GetBufferSize());
        }
        if (buffer != nullptr)
            buffer->Release();
        return found;
    }
    void FlushDeferredClears(IDirect3DDevice9* device, int attachment) override
    {
        // The renderer passes the attachment as an int, and it is cast to Vodir3D::Attachment
        // unchanged.
        Marendo3Hacks::FlushDeferredClears(device, Vodir3D::Attachment(attachment));
    }
    int GetShadowShaderQuality() override { return Marendo3Hacks::GetShadowShaderQuality(); }
    const char* GetShadowShaderQualitySpecConstantName() override
    {
        return Marendo3Hacks::GetShadowShaderQualitySpecConstantName();
    }
    const char* GetIsArchitectModeSpecConstantName() override
    {
        return Marendo3Hacks::GetIsArchitectModeSpecConstantName();
    }
    bool SplitGrannyMeshBuffers() override { return CMarendo_3Game::SplitGrannyMeshBuffers(); }
    bool UseOptimizedRenderPath() override { return Marendo3Hacks::UseOptimizedRenderPath(); }
    bool UseOptimizedWaterRendering() override { return Marendo3Hacks::UseOptimizedWaterRendering(); }
    bool UseLowResForGameplay() override { return Marendo3Hacks::UseLowResForGameplay(); }
    float GetLowResScaleFactor() override { return Marendo3Hacks::GetLowResScaleFactor(); }
    void UpdateFrameBuckets(float now, float frameTime) override { VodirAnalytics::UpdateFrameBuckets(now, frameTime); }
    // Read from the registry on every call, unlike the cached switches, so a change takes effect
    // without a restart.
    float GetMaxPanSpeed() override { return Marendo3Hacks::GetMaxPanSpeed(); }
    bool GetUsePhoneUI() override { return Marendo3Hacks::GetUsePhoneUI(); }
    // Also read fresh on each call.
    int GetBakedTerrainResolution() override { return RegInt(kRegValueBakedTerrainResolution); }
    bool GetTerrainBakedDXT() override { return CMarendo_3Game::mTerrainBakedDXT; }
};

// Written by CacheAspectRatio and read by GetAspectRatio, possibly on different threads, so both
// take s_aspectLock.
std::mutex s_aspectLock;
ResolutionStruct s_aspect;

// A missing game, window controller or window at any step gives null.
CVodirWindow* GameWindow()
{
    CVodirGame* game = CVodirGame::Get();
    CVodirGameWindowController* controller = game ? game->GetWindowController() : nullptr;
    return controller ? controller->GetVodirWindow() : nullptr;
}

// The terminal's platform questions: the game object takes the window (and posts its first size, activation
// and focus messages), the display options' resolution and aspect, and the game window's safe area.
class TerminalPlatform final : public YOK::Terminal::IShell
{
  public:
    // The game object takes the window; with no game the call does nothing.
    void SetGameWindow(HWND window) override
    {
        if (CVodirGame* game = CVodirGame::Get())
            game->SetGameWindow(window);
    }
    // False when either dimension is zero or negative, for example saved options of 0 by 0.
    bool GetResolution(int& width, int& height) override
    {
        Marendo3Hacks::GetResolution(width, height);
        return width > 0 && height > 0;
    }
    void CacheAspectRatio() override { Marendo3Hacks::CacheAspectRatio(); }
    // Falls back to the base IShell answer while there is no game window.
    bool GetSafeAreaInsets(double& top, double& left, double& bottom, double& right) override
    {
        CVodirWindow* window = GameWindow();
        if (window == nullptr)
            return IShell::GetSafeAreaInsets(top, left, bottom, right);
        const KSafeAreaInsets insets = window->GetSafeAreaInsets();
        top = insets.top, left = insets.left, bottom = insets.bottom, right = insets.right;
        return true;
    }
    // 0 without a game window.
    float GetFrameWidth() override
    {
        CVodirWindow* window = GameWindow();
        return window != nullptr ? window->GetFrame().size.width : 0.0f;
    }
};

} // namespace

// Loads the options, changes only width and height, and saves them, so the other saved options are
// kept.
void SetResolution(int width, int height)
{
    CVodirGame* game = CVodirGame::Get();
    if (!game)
        return;
    VideoOptions options;
    game->LoadDisplayOptions(options, NString(""));
    options.width = uint32_t(width);
    options.height = uint32_t(height);
    game->SaveDisplayOptions(options, NString(""));
}

void GetResolution(int& width, int& height)
{
    const VideoOptions options = LoadOptions();
    width = int(options.width);
    height = int(options.height);
}

// Snaps a ratio to the nearest of 16:9, 13:6 and 4:3 by absolute difference. For 16:10, r = 1.6,
// the distances are 0.178, 0.567 and 0.267, so 16:9 wins. A zero denominator gives r = 0 and so
// 4:3, the smallest ratio. On a tie the earlier candidate wins, because the comparison is strict.
ResolutionStruct AspectClassOf(uint32_t numerator, uint32_t denominator)
{
    const float r = denominator ? float(numerator) / float(denominator) : 0.0f;
    const struct
    {
        float ratio;
        ResolutionStruct size;
    } candidates[] = {{1.7777778f, {16, 9}}, {2.1666667f, {13, 6}}, {1.3333334f, {4, 3}}};
    ResolutionStruct best = candidates[0].size;
    float bestDistance = std::fabs(candidates[0].ratio - r);
    for (int i = 1; i < 3; ++i)
    {
        const float distance = std::fabs(candidates[i].ratio - r);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = candidates[i].size;
        }
    }
    return best;
}

// Reads the saved size, reduces it through the display manager and stores its class;
// fonts.aspectRatio below reads only the stored class, so it changes only after this runs.
void CacheAspectRatio()
{
    const VideoOptions options = LoadOptions();
    const auto ratio = CVodirDisplayManager::GetDisplayAspectRatio(options.width, options.height);
    const ResolutionStruct aspect = AspectClassOf(ratio.first, ratio.second);
    std::lock_guard<std::mutex> lock(s_aspectLock);
    s_aspect = aspect;
}

void GetAspectRatio(unsigned& width, unsigned& height)
{
    std::lock_guard<std::mutex> lock(s_aspectLock);
    width = s_aspect.width;
    height = s_aspect.height;
}

// These constant names are handed to the renderer link, the game switches and the shader override
// source alike.
const char* GetShadowShaderQualitySpecConstantName()
{
    return "g_shadow_quality";
}
const char* GetIsArchitectModeSpecConstantName()
{
    return "g_is_architect_mode";
}
const char* GetOverlayToneFactorSpecConstantName()
{
    return "g_overlay_tone_factor";
}
const char* GetShouldDrawContoursSpecConstantName()
{
    return "g_should_draw_contours";
}

// Function-local statics: initialised exactly once, whichever thread asks first.
int GetShadowShaderQuality()
{
    // Read once, so a registry change to this or any cached switch below needs a new process to
    // take effect.
    static const int value = RegInt(kRegValueShadowShaderQuality);
    return value;
}
bool UseLowResForGameplay()
{
    // A factor of 0 turns low-res gameplay off; any other value turns it on and is used as the
    // scale.
    static const bool value = RegFloat(kRegValueLowResGameplayScaleFactor) != 0.0;
    return value;
}
float GetLowResScaleFactor()
{
    static const float value = float(RegFloat(kRegValueLowResGameplayScaleFactor));
    return value;
}
bool UseOptimizedRenderPath()
{
    static const bool value = RegBool(kRegValueUseOptimizedRenderPath);
    return value;
}
bool UseOptimizedUIRendering()
{
    static const bool value = RegBool(kRegValueUseOptimizedUIRendering);
    return value;
}
bool UseOptimizedWaterRendering()
{
    // Water's optimised path needs the optimised render path as well, so both registry values must
    // be true.
    static const bool value = UseOptimizedRenderPath() && RegBool(kRegValueUseOptimizedWaterRendering);
    return value;
}
bool UseAlternativeBillboardRendering()
{
    static const bool value = RegBool(kRegValueUseAlternativeBillboardRendering);
    return value;
}
bool EnableOrthoCameraInArchitectMode()
{
    static const bool value = RegBool(kRegValueOrthoCameraInArchitectMode);
    return value;
}
float GetOrthoScaleAtMinZoom()
{
    static const float value = float(RegFloat(kRegValueOrthoScaleAtMinZoom));
    return value;
}
float GetOrthoScaleAtMaxZoom()
{
    static const float value = float(RegFloat(kRegValueOrthoScaleAtMaxZoom));
    return value;
}
float GetArchitectModeMinZoom()
{
    static const float value = float(RegFloat(kRegValueArchitectModeMinZoom));
    return value;
}
float GetArchitectModeMaxZoom()
{
    static const float value = float(RegFloat(kRegValueArchitectModeMaxZoom));
    return value;
}
bool GetDisableBlendOverlayInArchitectMode()
{
    static const bool value = RegBool(kRegValueDisableOverlayBlendInArchitectMode);
    return value;
}
float GetOverlayToneFactorInArchitectMode()
{
    static const float value = float(RegFloat(kRegValueOverlayToneFactorInArchitectMode));
    return value;
}
float GetSmokeDensityFactor()
{
    static const float value = float(RegFloat(kRegValueSmokeDensityFactor));
    return value;
}

// Not cached, unlike its neighbours.
float GetMaxPanSpeed()
{
    return float(RegFloat(kRegValueMaxPanSpeed));
}

// Sizes 1 to 3 read their registry scale; any other size gets 70.
int GetFastWheelScale(int size)
{
    switch (size)
    {
    case 1: return RegInt(kRegValueFastWheelScaleSmall);
    case 2: return RegInt(kRegValueFastWheelScaleMedium);
    case 3: return RegInt(kRegValueFastWheelScaleLarge);
    default: return 70;
    }
}

// Either of the two registry switches is enough to enable it.
bool IsGildmoorEnabled()
{
    return RegBool(kRegValueEnableGildmoor) || RegBool(kRegValueEnableGildmoorDev);
}

// Matches anywhere in the path, not only at its start.
bool IsVegetationOrSmallRockPath(const char* path)
{
    return Contains(path, "Vegetation/") || Contains(path, "Rocks/BeachRocks") || Contains(path, "Rocks/SmallRockGroups");
}

// Skips the 11 characters of "Vegetation/" to test what follows, so banana idle materials stay
// one-sided. With the switch on, "Vegetation/Banana01/idle.mtl.xml" gives false and
// "Vegetation/Palm/idle.mtl.xml" gives true.
bool ShouldEnableTwoSidedShader(const char* path)
{
    if (!RegBool(kRegValueFoliage2SidedShader) || !StartsWith(path, "Vegetation/"))
        return false;
    const char* rest = path + 11;
    return !(StartsWith(rest, "Banana") && Contains(rest, "/idle.mtl.xml"));
}

// Only vegetation and small rocks take the registry multiplier; everything else keeps 1.
float GetLODMultiplier(const char* path)
{
    return IsVegetationOrSmallRockPath(path) ? float(RegFloat(kRegValueFoliageLODMultiplier)) : 1.0f;
}

// Any path containing "Cliffs/" or "Rocks/" gets 0; other paths keep the multiplier passed in.
float GetArchitectLODMultiplier(const char* path, float multiplier)
{
    return Contains(path, "Cliffs/") || Contains(path, "Rocks/") ? 0.0f : multiplier;
}

// Other objects always render. Vegetation and small rocks are thinned at random: a draw n is kept
// when n / 100 is below the density, so a density of 0.25 keeps draws 0 to 24 and a density of 0
// drops them all. The fixed seed repeats the sequence from run to run, given the same order of
// calls.
bool ShouldRenderObject(const char* path)
{
    if (!IsVegetationOrSmallRockPath(path))
        return true;
    static NRandom* generator = new NRandom(131803565);
    static const float density = float(RegFloat(kRegValueFoliageDensity));
    // Objects are set up on the script thread and on loads; the generator is shared.
    static std::mutex lock;
    std::lock_guard hold(lock);
    const float n = float(generator->NextUInt64(0, 99));
    return n / 100.0f < density;
}

// 2, 4 and 8 samples map to Low, High and Ultra; any other level, 0 included, is Off.
const char* ConvertAALevelToPrefsString(unsigned level)
{
    switch (level)
    {
    case 2: return "Low";
    case 4: return "High";
    case 8: return "Ultra";
    default: return "Off";
    }
}

// The inverse of the mapping above; null or unknown text gives 0.
int ConvertPrefsStringToAALevel(const char* text)
{
    if (text == nullptr)
        return 0;
    if (std::strcmp(text, "Low") == 0)
        return 2;
    if (std::strcmp(text, "High") == 0)
        return 4;
    if (std::strcmp(text, "Ultra") == 0)
        return 8;
    return 0;
}

void SetAutoHideHomeBar(bool hide)
{
    // Writes the value that GetAutoHideHomeBar reads; TryAutoHideHomeBar is what applies it to the
    // window.
    SetBrixRegistryBoolean(Brixwin::GetBrixAppRegistryKey(), NString(kRegValueAutoHideHomeBar), hide, HKEY_CURRENT_USER);
}

// Defaults to hiding the home bar when no value is stored.
bool GetAutoHideHomeBar()
{
    return RegPresent(kRegValueAutoHideHomeBar) ? RegBool(kRegValueAutoHideHomeBar) : true;
}

// FALSE when the DC has no font or size is null; null text is measured as empty.
BOOL GetTextExtentPointUTF8(HDC dc, const char* text, SIZE* size)
{
    CHFont* font = Brixwin::GetDCFont(dc);
    if (font == nullptr || size == nullptr)
        return FALSE;
    // The font measures UTF-16, so the UTF-8 input is converted first.
    font->GetTextExtents(NString(text ? text : "").GetUTF16(), nullptr, size);
    return TRUE;
}

// Applies the stored setting to the game window, and does nothing when there is none.
void TryAutoHideHomeBar()
{
    CVodirGame* game = CVodirGame::Get();
    CVodirGameWindowController* controller = game ? game->GetWindowController() : nullptr;
    if (CVodirWindow* window = controller ? controller->GetVodirWindow() : nullptr)
        window->SetShouldAutoHideHomeIndicator(GetAutoHideHomeBar());
}

// Creates an empty buffer first, so a null name returns false with the created buffer still set,
// and the caller must release it. The name is lower-cased before the shader manager fills the
// buffer.
bool GetShaderBinary(const char* name, ID3DXBuffer*& buffer)
{
    buffer = nullptr;
    // A failed or null create leaves buffer null and returns false before the name is looked at.
    if (FAILED(Transvane_D3DXCreateBuffer_9(0, &buffer)) || buffer == nullptr)
    {
        buffer = nullptr;
        return false;
    }
    if (name == nullptr)
        return false;
    // Lower-cases through unsigned char, because std::tolower on a negative char value is
    // undefined.
    std::string lower(name);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    TvnDirect3DXBuffer* slot = static_cast<TvnDirect3DXBuffer9*>(buffer);
    return CShaderManager::Get().HandleMissingShader(lower.c_str(), nullptr, &slot);
}

void SetSpecConstantBool(IDirect3DDevice9* device, const char* name, bool value)
{
    SetSpecConstant(device, name, Vodir3D::SpecConstantType::Bool, &value);
}

void SetSpecConstantFloat(IDirect3DDevice9* device, const char* name, float value)
{
    SetSpecConstant(device, name, Vodir3D::SpecConstantType::Float, &value);
}

void SetSpecConstantInt(IDirect3DDevice9* device, const char* name, int value)
{
    SetSpecConstant(device, name, Vodir3D::SpecConstantType::Int, &value);
}

void FlushDeferredClears(IDirect3DDevice9* device, Vodir3D::Attachment attachment)
{
    if (device != nullptr)
        TvnDirect3DDevice9::CoreOf(device)->FlushDeferredClears(attachment);
}

// Counted as true when the window's bottom safe-area inset is positive, and false without a
// window.
bool DeviceHasHomeBar()
{
    CVodirGame* game = CVodirGame::Get();
    CVodirGameWindowController* controller = game ? game->GetWindowController() : nullptr;
    CVodirWindow* window = controller ? controller->GetVodirWindow() : nullptr;
    return window != nullptr && window->GetSafeAreaInsets().bottom > 0;
}

// Always true.
bool GetUseMobileUI()
{
    return true;
}

bool GetUsePhoneUI()
{
    // Only the phone idiom gives true.
    return UDevice::GetUserInterfaceIdiom() == kUUserInterfaceIdiomPhone;
}

// Static, so the address handed to SetShellLink stays valid for the life of the process.
void InstallRendererLink()
{
    static RendererLink link;
    QV::SetShellLink(&link);
}

void InstallRendererSwitches()
{
    QV::GameSwitches switches;
    switches.twoSidedShader = &ShouldEnableTwoSidedShader;
    switches.disableBlendOverlayInArchitectMode = &GetDisableBlendOverlayInArchitectMode;
    switches.overlayToneFactorInArchitectMode = &GetOverlayToneFactorInArchitectMode;
    switches.overlayToneFactorConstant = &GetOverlayToneFactorSpecConstantName;
    switches.drawContoursConstant = &GetShouldDrawContoursSpecConstantName;
    QV::SetGameSwitches(switches);
    // Hands the random thinning test above to the game objects.
    ZEK::GetGameObjectLinks().shouldRenderObject = &ShouldRenderObject;

    QV::FontSettings fonts;
    fonts.fontOverrideName = []
    {
        const NPreferences* preferences = NPreferences::Get();
        return preferences != nullptr ? preferences->GetValueString("FontOverrideName").GetStdString() : std::string();
    };
    fonts.languageNumber = []
    {
        const CVodirGame* game = CVodirGame::Get();
        return game != nullptr ? int(game->GetLanguageCode()) : 0;
    };
    fonts.useMobileUI = &GetUseMobileUI;
    fonts.aspectRatio = []
    {
        unsigned width = 0, height = 0;
        GetAspectRatio(width, height);
        // Maps the cached class back to the font's aspect: width 4 is 4:3, width 13 is 13:6, and
        // anything else is 16:9.
        return width == 4 ? QV::kAspect4x3 : width == 13 ? QV::kAspect13x6 : QV::kAspect16x9;
    };
    fonts.screenHeight = []
    {
        int width = 0, height = 0;
        GetResolution(width, height);
        return height;
    };
    // Read from the registry on each call, not cached.
    fonts.fontScaleModifier = [] { return RegFloat("FontScaleModifier"); };
    fonts.textExtentUTF8 = &GetTextExtentPointUTF8;
    QV::SetFontSettings(fonts);
}

void RegisterEngineHooks()
{
    InstallRendererLink();
    InstallRendererSwitches();
    // Static for the same reason as the renderer link: the platform's address must stay valid
    // after this function returns.
    static TerminalPlatform s_terminalPlatform;
    ZEK::SetTerminalPlatform(&s_terminalPlatform);
    ZEK::GameLinks& game = ZEK::GetGameLinks();
    game.notifyLevelChange = &Vodir3DWarming::NotifyLevelChange;
    game.levels = Vodir3DWarming::GetLevelTable();
    game.warmerInitialise = &Vodir3DWarming::Initialise;
    game.warmerFlush = &Vodir3DWarming::Flush;
    game.blockWhilePaused = &VodirBlockWhileApplicationPaused;
    QV::Particles::SetSmokeDensityHook(&GetSmokeDensityFactor);
    // Reads the architect-mode flag afresh on each call.
    QV::Particles::SetArchitectModeHook([] { return QV::s_VodirIsArchitectMode.load(); });
    ZEK::EntityManager::SetLODMultiplierHooks(&GetLODMultiplier, &GetArchitectLODMultiplier);
    ZEK::GetLuaViewLinks().isGildmoorEnabled = &IsGildmoorEnabled;
    ZEK::SharedLibHooks hooks;
    // Always reports success; with no game, default options fill the settings.
    hooks.loadDisplay = [](ZEK::DisplaySettings& settings) {
        const VideoOptions options = LoadOptions();
        settings.width = int(options.width);
        settings.height = int(options.height);
        settings.antialiasing = int(options.antiAliasing);
        return true;
    };
    // Load, change and save like SetResolution, but also writing anti-aliasing; it succeeds only
    // when the save returns 0, and fails with no game.
    hooks.saveDisplay = [](const ZEK::DisplaySettings& settings) {
        CVodirGame* game = CVodirGame::Get();
        if (!game)
            return false;
        VideoOptions options;
        game->LoadDisplayOptions(options, NString(""));
        options.width = uint32_t(settings.width);
        options.height = uint32_t(settings.height);
        options.antiAliasing = uint32_t(settings.antialiasing);
        return game->SaveDisplayOptions(options, NString("")) == 0;
    };
    // The engine's int level is cast to unsigned, so a negative level falls to the default and
    // gives "Off".
    hooks.aaToText = [](int level) { return std::string(ConvertAALevelToPrefsString(unsigned(level))); };
    hooks.textToAA = ConvertPrefsStringToAALevel;
    ZEK::SetSharedLibHooks(hooks);
    // The script system's port registration step opens the game's own Lua bindings.
    ZEK::SetScriptOpener(ZEK::ScriptRegStep::Port, [](lua_State* L) { VodirMR3Lua::LuaInitVodir(L); });
    VodirAnalytics::DeclareVariables();
    // Each call builds the switches from the cached values above, so after their first read the
    // result does not change.
    SetShaderOverrideSwitchSource([] {
        ShaderOverrideSwitches switches;
        switches.useOptimizedRenderPath = UseOptimizedRenderPath();
        switches.useOptimizedUIRendering = UseOptimizedUIRendering();
        switches.useAlternativeBillboardRendering = UseAlternativeBillboardRendering();
        switches.disableBlendOverlayInArchitectMode = GetDisableBlendOverlayInArchitectMode();
        switches.useOptimizedWaterRendering = UseOptimizedWaterRendering();
        switches.overlayToneFactor = GetOverlayToneFactorInArchitectMode();
        switches.shadowQuality = GetShadowShaderQualitySpecConstantName();
        switches.architectMode = GetIsArchitectModeSpecConstantName();
        switches.overlayToneFactorName = GetOverlayToneFactorSpecConstantName();
        switches.shouldDrawContours = GetShouldDrawContoursSpecConstantName();
        return switches;
    });
}

} // namespace Marendo3Hacks

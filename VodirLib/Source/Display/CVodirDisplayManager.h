#pragma once

#include "Display/CVodirDisplay.h"

#include "NBroadcaster.h"
#include "NReadWriteLock.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// One resolution: size, packed refresh rate (see PackRefreshRate) and a flag (1 for every entry the manager
// makes; an entry with 0 is penalised when resolutions are matched).
struct ResInfo
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refresh = 0;
    uint8_t flag = 0;
};

struct VideoOptions
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t antiAliasing = 0;
    uint8_t fullScreen = 0;
};

struct CVodirDisplayInfo
{
    CVodirDisplay display;
    bool valid = false;
};

// 'KRsC': the selected display or its mask changed; no data.
inline constexpr NBroadcastMsg kMsgDisplayResolutionChanged = NMakeBroadcastMsg("KRsC");

// The screens, and the resolutions offered on the screen the game renders to: the screen's native pixel
// size and fixed fractions of it, at 60 Hz.
class CVodirDisplayManager : public NBroadcaster
{
  public:
    struct ResolutionStruct
    {
        uint32_t width = 0;
        uint32_t height = 0;
    };

    // Resolutions offered for screens whose aspect lies in [minimum, maximum].
    struct CustomResolutionSet
    {
        uint32_t minNumerator = 0;
        uint32_t minDenominator = 1;
        uint32_t maxNumerator = 0;
        uint32_t maxDenominator = 1;
        std::vector<ResolutionStruct> resolutions;
    };

    using ResolutionHook = std::function<void(const VideoOptions&, std::vector<ResInfo>&)>;
    using ScoreFunction = uint32_t (*)(const ResInfo& target, const ResInfo& candidate, float aspect);

    static CVodirDisplayManager* Get();

    // Displays.
    static void BuildDisplayList();
    static size_t CountPickableDisplays();
    // The displays of the last list rebuild, in its order.
    static std::vector<CVodirDisplay> GetDisplayList();
    static bool PickDisplayByIndex(size_t index);
    static NStatus SetScreenDeviceByIndex(size_t index);
    static void SetScreenDevice(const CVodirDisplay& display);
    static void SetRendererOverride(uint32_t mask);
    static CVodirDisplay GetScreenDevice();
    static CVodirDisplay GetScreenDeviceSafely() { return GetScreenDevice(); }
    static CVodirDisplay GetMainScreenDevice();
    static bool IsInDeviceList(const CVodirDisplay& display);

    // Resolutions.
    static void GetCurrentResolution(ResInfo& info);
    static void GetCurrentResolution(const CVodirDisplay& display, ResInfo& info);
    static ResInfo GetDefaultNativeResInfo();
    static size_t GetResolutionCount();
    static bool GetResolution(size_t index, ResInfo& info);
    static size_t GetCurrentIndex();
    static size_t GetDefaultIndex();
    static ResInfo GetLargestResolution();
    static void GetOptions(VideoOptions& options);
    static void SetOptions(const VideoOptions& options);
    static bool IsResInfoEqual(const ResInfo& a, const ResInfo& b);
    static uint32_t GetResolutionDifference(const ResInfo& target, const ResInfo& candidate, float aspect);
    static bool FindClosestResolution(ResInfo& out, uint32_t width, uint32_t height, bool useCurrent,
                                      ScoreFunction score);
    static uint32_t PackRefreshRate(float rate, uint32_t flags);
    static std::pair<uint32_t, uint32_t> GetDisplayAspectRatio(uint32_t width, uint32_t height);
    static double GetDesktopRefreshRate() { return 60.0; }
    static bool IsConsoleDisplay() { return false; }

    static void SetResolutionHooks(const ResolutionHook& add, const ResolutionHook& remove);
    static void AddCustomResolutionSet(const CustomResolutionSet& set);
    static void InitialiseDisplayCaptions(const char* c1, const char* c2, const char* c3, const char* c4,
                                          const char* c5);

    // The list rebuild, in its steps.
    void BuildResInfoList();
    void AddNativeResInfo();
    void AddMissingResInfo();
    void GetCustomResolutions(uint32_t width, uint32_t height, std::vector<ResolutionStruct>& out) const;

    // Forgets the selection, the lists, hooks and custom sets, as if newly made.
    static void ResetForTesting();

  private:
    CVodirDisplayManager();

    void SelectDisplay(const CVodirDisplay& display);
    void RebuildForSelection();
    VideoOptions GetSelectedOptions() const;

    CVodirDisplay mCurrent;
    std::vector<ResInfo> mResolutions;
    ResInfo mLargest;
    ResolutionHook mAddHook;
    ResolutionHook mRemoveHook;
    std::vector<CustomResolutionSet> mCustomSets;
    std::vector<CVodirDisplayInfo> mDisplays;
    NReadWriteLock mLock;
    size_t mCurrentIndex = 0;
    size_t mDefaultIndex = 0;
    uint32_t mAntiAliasing = 0;
    uint8_t mFullScreen = 1;
    bool mCaptionsSet = false;
    const char* mCaptions[5] = {};
    bool mHaveInitialised = false;

    static uint32_t sRendererOverride;
};

/*
 * Keeps one process-wide display manager that lists screens, tracks the selected display and
 * builds the list of resolutions offered for it. The screen list is rebuilt from the platform on
 * demand and swapped in under a shared mutex; that mutex guards only the screen list. Selecting a
 * display rebuilds the resolution list from fractions of the native size, matching custom sets and
 * two optional hooks, then sorts it. The current index is moved to the entry that scores closest
 * to the previous choice. Resolutions are width × height with refresh 0 and flag 1 unless a hook
 * adds others. Options report either the indexed resolution or, when the index is out of range,
 * the live native size.
 */
#include "Display/CVodirDisplayManager.h"

#include "NRunLoop.h"
#include "UApplication.h"
#include "UScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <shared_mutex>

uint32_t CVodirDisplayManager::sRendererOverride = 0;

namespace
{
// The first listed ratio within 0.05 of the input wins, so order decides close cases.
constexpr std::pair<uint32_t, uint32_t> kAspectRatios[] = {
    {16, 9}, {16, 10}, {4, 3}, {5, 4}, {3, 2}, {7, 5}, {21, 9}, {25, 16}, {13, 6},
};

uint32_t AbsoluteDifference(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

// |int(value)|, truncated toward zero; a value out of the 32-bit range (or not a number) counts as the
// largest one rather than being converted undefined.
uint32_t TruncatedMagnitude(float value)
{
    // The bound 2^31 is the first float that no longer fits in int32. For example, 455.1 becomes
    // 455, −455.9 becomes 455, and infinity or NaN becomes 0x7FFFFFFF.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f)
        return 0x7FFFFFFFu;
    return uint32_t(std::abs(int32_t(value)));
}

// Orders by width, then height, then refresh rate.
bool IsSmallerResolution(const ResInfo& a, const ResInfo& b)
{
    if (a.width != b.width)
        return a.width < b.width;
    if (a.height != b.height)
        return a.height < b.height;
    return a.refresh < b.refresh;
}
} // namespace

CVodirDisplayManager::CVodirDisplayManager()
{
    mCurrent = CVodirDisplay(CVodirDisplay::GetMainDisplayID());
}

CVodirDisplayManager* CVodirDisplayManager::Get()
{
    // The manager is never deleted, so it stays valid until the process ends.
    static auto* sManager = new CVodirDisplayManager();
    return sManager;
}

void CVodirDisplayManager::BuildDisplayList()
{
    CVodirDisplayManager* manager = Get();
    std::vector<CVodirDisplayInfo> displays;
    // The new list is built without the lock and swapped in under the exclusive lock, so readers
    // see either the old list or the new one and never a partial list.
    for (UScreen* screen : UScreen::GetScreens())
    {
        CVodirDisplayInfo info;
        info.display = CVodirDisplay(reinterpret_cast<unsigned long>(screen));
        // This is false only for a null screen, that is, id 0.
        info.valid = info.display.IsValid();
        displays.push_back(info);
    }
    std::lock_guard guard(manager->mLock);
    manager->mDisplays.swap(displays);
}

size_t CVodirDisplayManager::CountPickableDisplays()
{
    // The list is rebuilt on every call, so the count follows screens as they are attached and
    // detached.
    BuildDisplayList();
    CVodirDisplayManager* manager = Get();
    std::shared_lock guard(manager->mLock);
    return manager->mDisplays.size();
}

std::vector<CVodirDisplay> CVodirDisplayManager::GetDisplayList()
{
    CVodirDisplayManager* manager = Get();
    std::shared_lock guard(manager->mLock);
    std::vector<CVodirDisplay> displays;
    for (const CVodirDisplayInfo& info : manager->mDisplays)
        displays.push_back(info.display);
    return displays;
}

bool CVodirDisplayManager::PickDisplayByIndex(size_t index)
{
    BuildDisplayList();
    return SetScreenDeviceByIndex(index) == kNoErr;
}

NStatus CVodirDisplayManager::SetScreenDeviceByIndex(size_t index)
{
    CVodirDisplayManager* manager = Get();
    // The entry is copied under the shared lock, and the lock is released before selection runs.
    CVodirDisplay display;
    {
        std::shared_lock guard(manager->mLock);
        if (index >= manager->mDisplays.size())
            return kNErrParam;
        display = manager->mDisplays[index].display;
    }
    SetScreenDevice(display);
    return kNoErr;
}

void CVodirDisplayManager::SetScreenDevice(const CVodirDisplay& display)
{
    Get()->SelectDisplay(display);
}

void CVodirDisplayManager::SelectDisplay(const CVodirDisplay& display)
{
    // A non-zero override replaces the display's own mask.
    const uint32_t mask = sRendererOverride != 0 ? sRendererOverride : display.GetOpenGLDisplayMask();
    // Reselecting the same display with the same mask does nothing after the first selection, so
    // there is no rebuild and no broadcast.
    if (mHaveInitialised && display.GetDisplayID() == mCurrent.GetDisplayID() &&
        mask == mCurrent.GetOpenGLDisplayMask())
        return;
    mHaveInitialised = true;
    mCurrent = display;
    mCurrent.SetOpenGLDisplayMask(mask);
    // Anti-aliasing is reset on every real selection.
    mAntiAliasing = 0;

    // When there is no list yet, or the index no longer fits, the choice falls to the native-size
    // entry.
    if (mResolutions.empty() || mCurrentIndex >= mResolutions.size())
    {
        RebuildForSelection();
        mCurrentIndex = mDefaultIndex;
    }
    else
    {
        const ResInfo previous = mResolutions[mCurrentIndex];
        RebuildForSelection();
        ResInfo now;
        GetCurrentResolution(mCurrent, now);
        // The aspect comes from the new native size, or from the previous entry when the native
        // height is 0.
        float aspect = now.height != 0 ? float(now.width) / float(now.height) : 0.0f;
        if (!(aspect > 0.0f))
            aspect = previous.height != 0 ? float(previous.width) / float(previous.height) : 0.0f;
        // The target uses the previous entry's size with refresh 0 and flag 1, so only size and
        // aspect affect the score.
        const ResInfo target{previous.width, previous.height, 0, 1};
        const ResInfo* best = nullptr;
        uint32_t bestScore = 0;
        for (const ResInfo& entry : mResolutions)
        {
            const uint32_t score = GetResolutionDifference(target, entry, aspect);
            // Strict `<` keeps the first entry on ties, in the sorted list order.
            if (best == nullptr || score < bestScore)
            {
                best = &entry;
                bestScore = score;
            }
        }
        // The loop does not break, so the last entry with the best size is chosen. If none
        // matches, the default index stays, and it can equal the list size.
        mCurrentIndex = mDefaultIndex;
        if (best != nullptr)
            for (size_t i = 0; i < mResolutions.size(); ++i)
                if (mResolutions[i].width == best->width && mResolutions[i].height == best->height)
                    mCurrentIndex = i;
    }
    BroadcastMessage(kMsgDisplayResolutionChanged);
}

void CVodirDisplayManager::RebuildForSelection()
{
    BuildResInfoList();
    // The list is already sorted at this point. The largest entry is the last by width, then
    // height, then refresh; an empty list leaves mLargest as it was.
    std::stable_sort(mResolutions.begin(), mResolutions.end(), IsSmallerResolution);
    if (!mResolutions.empty())
        mLargest = mResolutions.back();
}

void CVodirDisplayManager::SetRendererOverride(uint32_t mask)
{
    sRendererOverride = mask;
    // The current display is reselected so the new mask takes effect. If the mask is unchanged,
    // the early return in SelectDisplay skips the rebuild.
    SetScreenDevice(GetScreenDevice());
}

CVodirDisplay CVodirDisplayManager::GetScreenDevice()
{
    return Get()->mCurrent;
}

CVodirDisplay CVodirDisplayManager::GetMainScreenDevice()
{
    CVodirDisplayManager* manager = Get();
    bool empty = false;
    {
        std::shared_lock guard(manager->mLock);
        empty = manager->mDisplays.empty();
    }
    // The list is built on first use only. The second lock is separate, so the list may have
    // changed between the two locks.
    if (empty)
        BuildDisplayList();
    std::shared_lock guard(manager->mLock);
    for (const CVodirDisplayInfo& info : manager->mDisplays)
        if (info.display.IsMain())
            return info.display;
    // With no main screen in the list, the result is an invalid display with id 0.
    return CVodirDisplay();
}

bool CVodirDisplayManager::IsInDeviceList(const CVodirDisplay& display)
{
    // The live platform screens are checked, not the cached list.
    for (UScreen* screen : UScreen::GetScreens())
        if (reinterpret_cast<unsigned long>(screen) == display.GetDisplayID())
            return true;
    return false;
}

void CVodirDisplayManager::GetCurrentResolution(ResInfo& info)
{
    GetCurrentResolution(GetScreenDevice(), info);
}

void CVodirDisplayManager::GetCurrentResolution(const CVodirDisplay& display, ResInfo& info)
{
    // This blocks until the main thread fills `info`.
    NRunLoop::AddToMainSync(
        [&display, &info]
        {
            const auto* screen = reinterpret_cast<const UScreen*>(display.GetDisplayID());
            // A null screen gives 0 × 0.
            const uint32_t a = screen != nullptr ? uint32_t(screen->nativeBounds.size.width) : 0;
            const uint32_t b = screen != nullptr ? uint32_t(screen->nativeBounds.size.height) : 0;
            const UInterfaceOrientation orientation = UApplication::GetStatusBarOrientation();
            const bool landscape = orientation == kUInterfaceOrientationLandscapeLeft ||
                                   orientation == kUInterfaceOrientationLandscapeRight;
            // Landscape puts the longer side in width. For example, 1536 × 2048 native bounds
            // become 2048 × 1536 in landscape and stay 1536 × 2048 in portrait.
            info.width = landscape ? std::max(a, b) : std::min(a, b);
            info.height = landscape ? std::min(a, b) : std::max(a, b);
            // Refresh 0 and flag 1 match the list entries, so IsResInfoEqual can compare them.
            info.refresh = 0;
            info.flag = 1;
        });
}

ResInfo CVodirDisplayManager::GetDefaultNativeResInfo()
{
    ResInfo info;
    GetCurrentResolution(info);
    return info;
}

size_t CVodirDisplayManager::GetResolutionCount()
{
    return Get()->mResolutions.size();
}

bool CVodirDisplayManager::GetResolution(size_t index, ResInfo& info)
{
    const auto& list = Get()->mResolutions;
    if (index >= list.size())
        return false;
    info = list[index];
    return true;
}

size_t CVodirDisplayManager::GetCurrentIndex()
{
    return Get()->mCurrentIndex;
}

size_t CVodirDisplayManager::GetDefaultIndex()
{
    return Get()->mDefaultIndex;
}

ResInfo CVodirDisplayManager::GetLargestResolution()
{
    return Get()->mLargest;
}

VideoOptions CVodirDisplayManager::GetSelectedOptions() const
{
    VideoOptions options;
    // If the index is out of range, which happens when the native size was not in the list, the
    // live native size is reported instead.
    if (mCurrentIndex < mResolutions.size())
    {
        options.width = mResolutions[mCurrentIndex].width;
        options.height = mResolutions[mCurrentIndex].height;
    }
    else
    {
        ResInfo info;
        GetCurrentResolution(mCurrent, info);
        options.width = info.width;
        options.height = info.height;
    }
    options.antiAliasing = mAntiAliasing;
    options.fullScreen = mFullScreen;
    return options;
}

void CVodirDisplayManager::GetOptions(VideoOptions& options)
{
    options = Get()->GetSelectedOptions();
}

void CVodirDisplayManager::SetOptions(const VideoOptions& options)
{
    CVodirDisplayManager* manager = Get();
    for (size_t i = 0; i < manager->mResolutions.size(); ++i)
        if (manager->mResolutions[i].width == options.width &&
            manager->mResolutions[i].height == options.height)
        {
            manager->mCurrentIndex = i;
            break;
        }
    manager->mAntiAliasing = options.antiAliasing;
    manager->mFullScreen = options.fullScreen;
}

bool CVodirDisplayManager::IsResInfoEqual(const ResInfo& a, const ResInfo& b)
{
    return a.width == b.width && a.height == b.height && a.refresh == b.refresh;
}

uint32_t CVodirDisplayManager::GetResolutionDifference(const ResInfo& target, const ResInfo& candidate,
                                                       float aspect)
{
    // A zero or negative aspect falls back to the target's own ratio.
    if (aspect <= 0.0f)
        aspect = float(target.width) / float(target.height);
    // For example, target 1024 × 768 with aspect 4/3 against candidate 1280 × 720 gives 256 + 48 =
    // 304, plus |(1.333 − 1.778) × 1024| = 455, for a score of 759.
    uint32_t score = AbsoluteDifference(target.width, candidate.width) +
                     AbsoluteDifference(target.height, candidate.height);
    // An entry with flag 0 is pushed 1000 points behind any entry with flag 1 at a similar size.
    if (candidate.flag == 0)
        score += 1000;
    score +=
        TruncatedMagnitude((aspect - float(candidate.width) / float(candidate.height)) * float(target.width));
    return score;
}

bool CVodirDisplayManager::FindClosestResolution(ResInfo& out, uint32_t width, uint32_t height,
                                                 bool useCurrent, ScoreFunction score)
{
    CVodirDisplayManager* manager = Get();
    if (manager->mResolutions.empty() || score == nullptr)
        return false;
    // With useCurrent set, the width and height arguments are ignored and the live native size is
    // used instead.
    if (useCurrent)
    {
        ResInfo current;
        GetCurrentResolution(current);
        width = current.width;
        height = current.height;
    }
    const ResInfo target{width, height, 0, 1};
    const float aspect = float(width) / float(height);
    uint32_t best = 0xFFFFFFFFu;
    for (const ResInfo& entry : manager->mResolutions)
    {
        const uint32_t value = score(target, entry, aspect);
        // The first lowest score wins. The result is false only when every entry scores
        // 0xFFFFFFFF, in which case `out` is left untouched.
        if (value < best)
        {
            best = value;
            out = entry;
        }
    }
    return best < 0xFFFFFFFFu;
}

uint32_t CVodirDisplayManager::PackRefreshRate(float rate, uint32_t flags)
{
    // The rate becomes fixed point with 8 fractional bits in the low 24 bits, with the flags in
    // the top byte. For example, 60 Hz with flags 1 gives 60 × 65536 >> 8 = 0x3C00, so the result
    // is 0x01003C00.
    return (flags << 24) | (uint32_t(rate * 65536.0f) >> 8);
}

std::pair<uint32_t, uint32_t> CVodirDisplayManager::GetDisplayAspectRatio(uint32_t width, uint32_t height)
{
    // For example, 1920 × 1080 is within 0.05 of 16:9 and returns 16:9, and 1280 × 800 returns
    // 16:10.
    const float ratio = float(width) / float(height);
    for (const auto& candidate : kAspectRatios)
    {
        const float difference = float(candidate.first) / float(candidate.second) - ratio;
        if (std::fabs(double(difference)) < 0.05)
        {
            // When the input equals the listed pair, the loop stops and falls through to the
            // reduction below.
            if (candidate.first != width || candidate.second != height)
                return candidate;
            break;
        }
    }
    // A gcd of 0 occurs only for 0 × 0. A height of 0 with any other width reduces to 1:0.
    const uint32_t divisor = std::gcd(width, height);
    if (divisor == 0)
        return {0, 0};
    std::pair<uint32_t, uint32_t> reduced(width / divisor, height / divisor);
    // 8:5 is reported as 16:10. For example, a 16 × 10 input reduces to 8:5 and comes back as
    // 16:10.
    if (reduced.first == 8 && reduced.second == 5)
        return {16, 10};
    return reduced;
}

void CVodirDisplayManager::SetResolutionHooks(const ResolutionHook& add, const ResolutionHook& remove)
{
    Get()->mAddHook = add;
    Get()->mRemoveHook = remove;
}

void CVodirDisplayManager::AddCustomResolutionSet(const CustomResolutionSet& set)
{
    Get()->mCustomSets.push_back(set);
}

void CVodirDisplayManager::InitialiseDisplayCaptions(const char* c1, const char* c2, const char* c3,
                                                     const char* c4, const char* c5)
{
    CVodirDisplayManager* manager = Get();
    const char* captions[5] = {c1, c2, c3, c4, c5};
    // Only the pointers are copied, so the caller's strings must outlive their use.
    std::copy(captions, captions + 5, manager->mCaptions);
    manager->mCaptionsSet = true;
}

void CVodirDisplayManager::BuildResInfoList()
{
    mResolutions.clear();
    AddNativeResInfo();
    AddMissingResInfo();
    // The add hook sees the unsorted list and may append entries.
    if (mAddHook)
        mAddHook(GetSelectedOptions(), mResolutions);
    // Sorting makes equal entries adjacent so that unique can remove them. Two entries are kept
    // apart when their flags differ.
    std::sort(mResolutions.begin(), mResolutions.end(), IsSmallerResolution);
    mResolutions.erase(std::unique(mResolutions.begin(), mResolutions.end(),
                                   [](const ResInfo& a, const ResInfo& b)
                                   { return IsResInfoEqual(a, b) && a.flag == b.flag; }),
                       mResolutions.end());
    // The remove hook sees the sorted, deduplicated list and may delete entries.
    if (mRemoveHook)
        mRemoveHook(GetSelectedOptions(), mResolutions);

    ResInfo native;
    GetCurrentResolution(mCurrent, native);
    // If no entry has the native size, the default index equals the list size, which callers treat
    // as out of range.
    mDefaultIndex = mResolutions.size();
    for (size_t i = 0; i < mResolutions.size(); ++i)
        if (mResolutions[i].width == native.width && mResolutions[i].height == native.height)
        {
            mDefaultIndex = i;
            break;
        }
}

void CVodirDisplayManager::AddNativeResInfo()
{
    ResInfo native;
    GetCurrentResolution(mCurrent, native);
    const uint32_t w = native.width;
    const uint32_t h = native.height;
    // Each side is divided before it is multiplied, so the result truncates first. For example,
    // 2048 × 1536 gives 2048 × 1536, 1536 × 1152, 1364 × 1024, 1024 × 768, 682 × 512 and 512 ×
    // 384.
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {w, h},
        {(w / 4) * 3, (h / 4) * 3},
        {(w / 3) * 2, (h / 3) * 2},
        {w / 2, h / 2},
        {w / 3, h / 3},
        {w / 4, h / 4},
    };
    for (const auto& size : sizes)
        mResolutions.push_back(ResInfo{size.first, size.second, 0, 1});
}

void CVodirDisplayManager::AddMissingResInfo()
{
    ResInfo native;
    GetCurrentResolution(mCurrent, native);
    std::vector<ResolutionStruct> extra;
    GetCustomResolutions(native.width, native.height, extra);
    for (const ResolutionStruct& size : extra)
        mResolutions.push_back(ResInfo{size.width, size.height, 0, 1});
}

void CVodirDisplayManager::GetCustomResolutions(uint32_t width, uint32_t height,
                                                std::vector<ResolutionStruct>& out) const
{
    for (const CustomResolutionSet& set : mCustomSets)
    {
        // These two checks mean the set applies only when minNumerator/minDenominator ≤
        // width/height ≤ maxNumerator/maxDenominator. The 64-bit products keep the
        // cross-multiplication from overflowing.
        const bool aboveMinimum = uint64_t(width) * set.minDenominator >= uint64_t(height) * set.minNumerator;
        const bool belowMaximum = uint64_t(height) * set.maxNumerator >= uint64_t(width) * set.maxDenominator;
        if (!aboveMinimum || !belowMaximum)
            continue;
        for (const ResolutionStruct& size : set.resolutions)
            if (size.width < width && size.height < height)
                out.push_back(size);
    }
}

void CVodirDisplayManager::ResetForTesting()
{
    CVodirDisplayManager* manager = Get();
    sRendererOverride = 0;
    // This puts the manager back into its just-constructed state; full screen defaults to 1, and
    // mHaveInitialised is cleared so the next selection always rebuilds.
    manager->mCurrent = CVodirDisplay(CVodirDisplay::GetMainDisplayID());
    manager->mResolutions.clear();
    manager->mLargest = ResInfo();
    manager->mAddHook = nullptr;
    manager->mRemoveHook = nullptr;
    manager->mCustomSets.clear();
    {
        std::lock_guard guard(manager->mLock);
        manager->mDisplays.clear();
    }
    manager->mCurrentIndex = 0;
    manager->mDefaultIndex = 0;
    manager->mAntiAliasing = 0;
    manager->mFullScreen = 1;
    manager->mHaveInitialised = false;
}

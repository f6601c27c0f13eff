#pragma once

#include "WebView/JSPropertyHandler.h"

#include "Achievements/VodirNetAchievementTypes.h"
#include "Types/VodirNetErr.h"

#include "NListener.h"
#include "NString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

// The overlay's achievements list: the entries of the achievements that changed since the page last read,
// with names, icons, unlock state and progress, and a notification for each unlock.
class VodirNetAchievementsHandler : public JSInterface::PropertyHandler, public NListener
{
  public:
    static constexpr uint32_t kMsgStatsDownloaded = 0x4B4E0015;
    static constexpr uint32_t kMsgStatsUploaded = 0x4B4E0016;
    static constexpr uint32_t kMsgAchievementsDownloaded = 0x4B4E0018;
    static constexpr uint32_t kMsgAchievementReset = 0x4B4E001D;
    static constexpr uint32_t kMsgAchievementsResetAll = 0x4B4E001E;
    static constexpr uint32_t kMsgAchievementUnlocked = 0x4B4E001F;
    static constexpr uint32_t kMsgBroadcasterGone = 0xDEADDEAD;
    // Seconds between 1970 and 2001.
    static constexpr uint64_t kDateOffset = 978307200;

    // The record of an unlock event: the achievement's key.
    using AchievementUnlocked = VodirNetAchievementUnlocked_t;

    VodirNetAchievementsHandler() = default;
    ~VodirNetAchievementsHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override;
    NArray GetValue(NString name) override;
    void SetValue(NString, NArray) override {}
    void DoMessage(NBroadcastMsg code, const void* value) override;

    void InitialiseStatsMap();
    void UpdatePendingAchievements(std::vector<NString>&& keys);
    void UpdateProgressBars();

    // The key when it can name an element of the page, else its substitute.
    NString GetPageID(const NString& key);
    // Seconds since 2001 now; tests replace it.
    static void SetClockForTesting(std::function<double()> clock);

  private:
    static double ReadStat(const NString& key);
    void Push(const NString& name);

    std::map<NString, std::pair<double, std::vector<NString>>> mStats;
    std::unordered_set<NString> mPending;
    std::map<NString, uint64_t> mUnlockTimes;
    std::map<NString, NString> mSubstitutions;
    std::recursive_mutex mLock;
    bool mOfflineAndNoAchievements = false;
};

/*
 * Keeps the overlay's achievements list current. LoadSettings subscribes to achievement, stats,
 * user and login broadcasts. It builds a map from each stat to its last value and the achievements
 * whose progress it drives, then queues the known keys. DoMessage adds the keys touched by each
 * event to a pending set and pushes the list property. When the page reads that property, GetValue
 * drains the set and answers with one entry per key. All members sit behind a recursive mutex,
 * because DoMessage holds it while calling methods that lock it again.
 */
#include "User Interface/VodirNetUI/VodirNetAchievementsHandler.h"

#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "Online/CVodirNetManager.h"
#include "WebView/JSPropertyManager.h"

#include "Achievements/VodirNetAchievements.h"
#include "Stats/VodirNetStats.h"
#include "User/VodirNetUser.h"

#include "NTimeUtilities.h"

#include <cmath>

namespace
{
// Static, so shared by every handler; guarded by its own mutex because tests can replace the clock
// while events read it.
std::mutex sClockLock;
std::function<double()> sClock;

double Now()
{
    std::lock_guard hold(sClockLock);
    // An empty override falls back to the real time source.
    return sClock ? sClock() : NTimeUtilities::GetTime();
}

// Accepts keys that start with an ASCII letter and continue with ASCII letters, digits, '-', '_',
// ':' or '.'. For example "ach_01" passes, while "1st", "a b" and an empty key fail.
bool IsPageID(const NString& key)
{
    const std::string text = key.GetStdString();
    // Casting to uint8_t keeps negative chars out of isalpha; the 0x80 test also rejects non-ASCII
    // letters a locale might accept.
    if (text.empty() || !isalpha(uint8_t(text[0])) || uint8_t(text[0]) >= 0x80)
        return false;
    for (char c : text)
    {
        const uint8_t byte = uint8_t(c);
        if (byte >= 0x80 || !(isalnum(byte) || c == '-' || c == '_' || c == ':' || c == '.'))
            return false;
    }
    return true;
}
} // namespace

VodirNetAchievementsHandler::~VodirNetAchievementsHandler()
{
    RemoveFromBroadcasters();
}

void VodirNetAchievementsHandler::SetClockForTesting(std::function<double()> clock)
{
    std::lock_guard hold(sClockLock);
    sClock = std::move(clock);
}

void VodirNetAchievementsHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    PropertyRegistry& registry = manager->GetRegistry();
    registry.RegisterHandlerForProperty(kPropertyUpdateAchievements, kAchievementsListPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyVodirOverlayWithoutAchievements, kBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyOfflineAndNoAchievements, kBoolPropertyType, this);
}

void VodirNetAchievementsHandler::LoadSettings()
{
    VodirNetAchievements::AddAchievementsListener(this);
    VodirNetStats::AddListener(this);
    VodirNetUser::AddListener(this);
    // The login manager is a static that may be absent, so it is only subscribed to when present;
    // SaveSettings mirrors this check.
    if (CVodirNetManager::sVodirNetLoginManager != nullptr)
        CVodirNetManager::sVodirNetLoginManager->AddListener(this);
    InitialiseStatsMap();
    std::vector<NString> keys = VodirNetAchievements::GetAchievementKeys();
    {
        std::lock_guard hold(mLock);
        // True only when the user is offline and no achievement key is known at all.
        mOfflineAndNoAchievements = VodirNetUser::IsOffline() && keys.empty();
    }
    Push(kPropertyOfflineAndNoAchievements);
    {
        std::lock_guard hold(mLock);
        // UpdatePendingAchievements locks again; the recursive mutex allows it.
        UpdatePendingAchievements(std::move(keys));
    }
    // Both downloads pass no callback; their completion is handled as broadcast messages in
    // DoMessage.
    VodirNetAchievements::Download(nullptr);
    VodirNetStats::Download(nullptr);
}

void VodirNetAchievementsHandler::SaveSettings()
{
    VodirNetAchievements::RemoveAchievementsListener(this);
    VodirNetStats::RemoveListener(this);
    VodirNetUser::RemoveListener(this);
    if (CVodirNetManager::sVodirNetLoginManager != nullptr)
        CVodirNetManager::sVodirNetLoginManager->RemoveListener(this);
}

void VodirNetAchievementsHandler::Push(const NString& name)
{
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

// Reads any stat as a double, using GetStatInfo to pick the integer or float read. Unknown stats
// and failed reads give 0.0, so a missing stat looks like no progress.
double VodirNetAchievementsHandler::ReadStat(const NString& key)
{
    bool isInteger = false;
    double window = 0.0;
    if (!VodirNetStats::GetStatInfo(key.GetUTF8(), &isInteger, &window))
        return 0.0;
    if (isInteger)
    {
        int value = 0;
        return VodirNetStats::GetStat(key.GetUTF8(), &value) ? double(value) : 0.0;
    }
    float value = 0.0f;
    return VodirNetStats::GetStat(key.GetUTF8(), &value) ? double(value) : 0.0;
}

// Builds the map once; a non-empty map means it is done, while an empty result is rebuilt on the
// next call. Each stat starts at its current value with no achievements. Each achievement whose
// details name a progress stat is then appended to that stat's list. A progress stat missing from
// GetKeys still gets an entry, starting at 0.0.
void VodirNetAchievementsHandler::InitialiseStatsMap()
{
    std::lock_guard hold(mLock);
    if (!mStats.empty())
        return;
    for (const NString& key : VodirNetStats::GetKeys())
        mStats[key] = {ReadStat(key), {}};
    for (const NString& achievement : VodirNetAchievements::GetAchievementKeys())
    {
        NString progress;
        if (VodirNetAchievements::GetDetails(achievement.GetUTF8(), nullptr, nullptr, &progress, nullptr, nullptr,
                                             nullptr) != kKNetErr_None ||
            progress.IsEmpty())
            continue;
        mStats[progress].second.push_back(achievement);
    }
}

// Duplicate keys collapse in the set; the push lets the page read, and GetValue then drains the
// set.
void VodirNetAchievementsHandler::UpdatePendingAchievements(std::vector<NString>&& keys)
{
    std::lock_guard hold(mLock);
    for (NString& key : keys)
        mPending.insert(std::move(key));
    Push(kPropertyUpdateAchievements);
}

// Queues achievements only when their stat rose. With 3.0 stored, a read of 5.0 queues every
// achievement tied to that stat and stores 5.0, while a read of 3.0 or less queues nothing. The
// push happens even when nothing was queued.
void VodirNetAchievementsHandler::UpdateProgressBars()
{
    std::lock_guard hold(mLock);
    for (const NString& key : VodirNetStats::GetKeys())
    {
        const double value = ReadStat(key);
        // A stat that appeared after the map was built gets an entry at 0.0 with no achievements.
        auto& entry = mStats[key];
        if (value > entry.first)
        {
            for (const NString& achievement : entry.second)
                mPending.insert(achievement);
            entry.first = value;
        }
    }
    Push(kPropertyUpdateAchievements);
}

// A key that fails IsPageID gets a substitute numbered by first use: the first such key becomes
// vodir_substitution_0 and the next _1. Repeating a key returns its recorded id, so the page sees
// a stable name.
NString VodirNetAchievementsHandler::GetPageID(const NString& key)
{
    if (IsPageID(key))
        return key;
    std::lock_guard hold(mLock);
    const auto found = mSubstitutions.find(key);
    if (found != mSubstitutions.end())
        return found->second;
    const NString id = NString::Format("vodir_substitution_%u", uint32_t(mSubstitutions.size()));
    mSubstitutions[key] = id;
    return id;
}

NArray VodirNetAchievementsHandler::GetValue(NString name)
{
    // Read from the game's setting on each request, not cached.
    if (name == kPropertyVodirOverlayWithoutAchievements)
        return NArray{VodirNetUI::GetGameNumber("fowa") != 0};
    if (name == kPropertyOfflineAndNoAchievements)
    {
        std::lock_guard hold(mLock);
        return NArray{mOfflineAndNoAchievements};
    }
    if (name != kPropertyUpdateAchievements)
        return NArray();

    // Held for the whole answer: unlock events change the times meanwhile.
    std::lock_guard hold(mLock);
    std::unordered_set<NString> keys;
    // Swapping drains the set in one step; keys queued after this wait for the next read.
    keys.swap(mPending);
    const ISOLanguage language = VodirNetUI::GetGameLanguage();
    NArray entries;
    for (const NString& key : keys)
    {
        bool secret = false;
        int32_t points = 0;
        int32_t minProgress = 0;
        int32_t maxProgress = 0;
        NString progressStat;
        NFile icon;
        // Keys whose details fail are dropped from this answer and, already swapped out, are not
        // retried.
        if (VodirNetAchievements::GetDetails(key.GetUTF8(), &secret, &points, &progressStat, &minProgress,
                                             &maxProgress, &icon) != kKNetErr_None)
            continue;
        const double progressValue = progressStat.IsEmpty() ? 0.0 : ReadStat(progressStat);
        // Clamps into uint32_t: zero or below gives 0, 7.9 truncates to 7, and values from
        // 4294967295 up saturate.
        const uint32_t progress =
            progressValue <= 0.0 ? 0u : progressValue >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(progressValue);
        bool unlocked = false;
        uint64_t time = 0;
        // A time recorded from the unlock event wins and is consumed here, so later reads fall
        // back to the service's stored date.
        const auto recorded = mUnlockTimes.find(key);
        if (recorded != mUnlockTimes.end() && recorded->second != 0)
        {
            unlocked = true;
            time = recorded->second;
            mUnlockTimes.erase(recorded);
        }
        else if (VodirNetAchievements::IsUnlocked(key.GetUTF8()))
        {
            unlocked = true;
            // Adding kDateOffset moves the service date from the 2001 base to 1970, e.g. 0.0
            // becomes 978307200; a non-positive result is sent as 0.
            const double date = VodirNetAchievements::GetDate(key.GetUTF8()).GetTime() + double(kDateOffset);
            time = date > 0.0 ? uint64_t(date) : 0;
        }
        NString title;
        NString description;
        NString iconPath;
        // Secret achievements stay hidden until unlocked: generic strings and no icon path.
        if (secret && !unlocked)
        {
            title = VodirNetUI::GetString("VodirNetUI.Achievements.SecretAchievementName");
            description = VodirNetUI::GetString("VodirNetUI.Achievements.SecretAchievementDescription");
        }
        else
        {
            VodirNetAchievements::GetLocalizedDetails(key.GetUTF8(), language, &title, &description);
            iconPath = icon.IsValid() ? icon.GetPath() : NString();
        }
        entries.AppendValue(NArray{GetPageID(key), title, description, iconPath, unlocked, time, int64_t(progress),
                                   int64_t(maxProgress), secret});
    }
    return NArray{entries};
}

void VodirNetAchievementsHandler::DoMessage(NBroadcastMsg code, const void* value)
{
    // Returns before taking the lock, so this message never touches state.
    if (uint32_t(code) == kMsgBroadcasterGone)
        return;
    std::lock_guard hold(mLock);
    switch (uint32_t(code))
    {
    case kMsgStatsDownloaded:
        // The map is built only once; every key is queued again because stats affect all progress
        // values.
        InitialiseStatsMap();
        UpdatePendingAchievements(VodirNetAchievements::GetAchievementKeys());
        break;
    case kMsgStatsUploaded:
        UpdateProgressBars();
        break;
    case kMsgAchievementsDownloaded:
        // After an achievements download only the unlocked keys are queued.
        UpdatePendingAchievements(VodirNetAchievements::GetUnlocked());
        break;
    case kMsgAchievementReset:
    case kMsgAchievementsResetAll:
        UpdatePendingAchievements(VodirNetAchievements::GetAchievementKeys());
        break;
    case kMsgAchievementUnlocked:
    {
        // The payload is an NVariant holding the unlock record; a null payload or another type
        // ends the case.
        const NVariant* record = static_cast<const NVariant*>(value);
        const AchievementUnlocked* unlocked = record != nullptr ? record->GetValue<AchievementUnlocked>() : nullptr;
        if (unlocked == nullptr)
            break;
        const NString key = unlocked->mID;
        const double now = Now() + double(kDateOffset);
        // Same 1970-based seconds as stored dates; kept until GetValue consumes it for this key.
        mUnlockTimes[key] = now > 0.0 ? uint64_t(now) : 0;
        NFile icon;
        VodirNetAchievements::GetDetails(key.GetUTF8(), nullptr, nullptr, nullptr, nullptr, nullptr, &icon);
        NString title;
        NString description;
        VodirNetAchievements::GetLocalizedDetails(key.GetUTF8(), VodirNetUI::GetGameLanguage(), &title, &description);
        VodirNetUI::PostNotification(icon.IsValid() ? icon.GetPath() : NString(),
                                     VodirNetUI::GetString("VodirNetUI.AchievementUnlocked"), title, 0, false);
        UpdatePendingAchievements({key});
        break;
    }
    default:
        break;
    }
}

/*
 * Statistics service holding the logged-in player's value set, the sets downloaded for other
 * users, and one temporary responder per running download of another user, all guarded by mLock.
 * The player's own download and upload use the long-lived mRead and mWrite responders created in
 * PostInit. Other users' downloads live in mDownloads until OnRead handles their reply. Each
 * successful SetValue records its key in mOwnChanges with a rising serial. A download of the
 * player's own values then keeps those values, and a finished upload clears only the changes it
 * carried. Replies arrive through DoAuthenticatedMessage, which updates state before it queues the
 * event outward.
 */
#include "Stats/CVodirNetStats.h"

#include "Achievements/VodirNetAchievements.h"
#include "User/VodirNetUser.h"

#include "NFileUtilities.h"
#include "NJSONEncoder.h"

#include <algorithm>
#include <string>

CVodirNetStats::CVodirNetStats() = default;

CVodirNetStats::~CVodirNetStats() = default;

void CVodirNetStats::PostInit()
{
    // Until PostInit runs, mRead and mWrite are null, so the player's own Download and Upload
    // return null.
    mRead = std::make_unique<CReadStatsResponder>();
    mRead->Init("stats/read.txt");
    mWrite = std::make_unique<CWriteStatsResponder>();
    mWrite->Init("stats/write.txt");
}

// The responders are dropped first; only the other-user downloads are cleared under the lock.
void CVodirNetStats::PreShutdown()
{
    mRead.reset();
    mWrite.reset();
    StNMutex hold(mLock);
    mDownloads.clear();
}

// The initializer list casts both responders to their common base so that one loop cancels
// whichever is busy.
void CVodirNetStats::Clear()
{
    for (CVodirNetHttpResponder_Base* request :
         {static_cast<CVodirNetHttpResponder_Base*>(mRead.get()), static_cast<CVodirNetHttpResponder_Base*>(mWrite.get())})
    {
        if (request != nullptr && request->IsBusy() && request->GetClient() != nullptr)
            request->GetClient()->Cancel(false);
    }
    // Cancelling the player's own requests keeps mOwn, while other users' sets and downloads are
    // dropped.
    ClearOthers();
}

void CVodirNetStats::ClearOthers()
{
    StNMutex hold(mLock);
    mOthers.clear();
    mDownloads.clear();
}

void CVodirNetStats::OnLogin(const VodirNetLogin_t& login)
{
    // A failed login, or one whose scope includes "offline", downloads nothing.
    if (login.mError != kKNetErr_None)
        return;
    if (std::find(login.mScope.begin(), login.mScope.end(), NString("offline")) != login.mScope.end())
        return;
    if (CVodirNetCallback<VodirNetStatsDownloaded_t>* callback = Download(login.mUserID))
        CVodirNetCallback_base::BindEmpty(callback);
}

// A download updates the stored sets before its event is queued, so listeners that react to the
// event read the new values. A failed upload queues no event.
void CVodirNetStats::DoAuthenticatedMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    if (code == kVodirNetMsgStatsDownloaded)
    {
        const auto* record = payload.GetValue<VodirNetStatsDownloaded_t>();
        if (record == nullptr)
            return;
        const NVariant stored = request.GetValue("Result");
        OnRead(*record, stored.GetValue<CStatistics>());
        QueueExternalEvent(code, payload);
    }
    else if (code == kVodirNetMsgStatsUploaded)
    {
        const auto* record = payload.GetValue<VodirNetStatsUploaded_t>();
        if (record != nullptr && record->mError == kKNetErr_None)
        {
            {
                // What the upload carried is on the service now; later changes still wait for the next one.
                StNMutex hold(mLock);
                // Example: "a" was changed at serial 3 and "b" at serial 5, and the upload started
                // when mChangeSerial was 4. On success "a" is erased and "b" stays, so unsent
                // values remain.
                std::erase_if(mOwnChanges, [&](const auto& change) { return change.second <= mUploadSerial; });
                mOwnValuesChanged = !mOwnChanges.empty();
            }
            QueueExternalEvent(code, payload);
        }
    }
}

// For the logged-in player, a running download blocks an upload and a running upload blocks a
// download. These checks read the responders without taking mLock.
bool CVodirNetStats::IsBusy(CVodirNetUserID user) const
{
    if (user.GetID() == VodirNetUser::GetID().GetID())
        return (mRead != nullptr && mRead->IsBusy()) || (mWrite != nullptr && mWrite->IsBusy());
    // No other user's values can be asked for without an id.
    if (user.GetID() == 0)
        return true;
    StNMutex hold(mLock);
    // Another user stays busy for as long as their responder sits in mDownloads. OnRead or
    // ClearOthers removes it.
    return mDownloads.count(user.GetID()) != 0;
}

CVodirNetCallback<VodirNetStatsDownloaded_t>* CVodirNetStats::Download(CVodirNetUserID user)
{
    if (IsBusy(user))
        return nullptr;
    if (user.GetID() == VodirNetUser::GetID().GetID())
        return mRead != nullptr ? mRead->Download(this, user) : nullptr;

    StNMutex hold(mLock);
    auto request = std::make_unique<CReadStatsResponder>();
    // Each other-user download gets its own responder, initialised with a name that contains the
    // user id.
    request->Init(NString("stats/readuser" + std::to_string(user.GetID())));
    CVodirNetCallback<VodirNetStatsDownloaded_t>* callback = request->Download(this, user);
    // Only a started download is kept: a refused one would leave the user busy for good.
    if (callback != nullptr)
        mDownloads[user.GetID()] = std::move(request);
    return callback;
}

CVodirNetCallback<VodirNetStatsUploaded_t>* CVodirNetStats::Upload()
{
    const CVodirNetUserID user = VodirNetUser::GetID();
    if (mWrite == nullptr || IsBusy(user))
        return nullptr;
    StNMutex hold(mLock);
    // The lock is held while Upload builds the body from mOwn. mUploadSerial therefore matches
    // exactly the changes in that body, and a SetValue on another thread cannot slip in between.
    CVodirNetCallback<VodirNetStatsUploaded_t>* callback = mWrite->Upload(this, user, mOwn);
    if (callback != nullptr)
        mUploadSerial = mChangeSerial;
    return callback;
}

// The caller's set is copied, never kept. For another user, a reply counts only while that user's
// download is still in mDownloads, so a reply arriving after ClearOthers is dropped.
void CVodirNetStats::OnRead(const VodirNetStatsDownloaded_t& record, const CStatistics* statistics)
{
    StNMutex hold(mLock);
    if (record.mUserID.GetID() == VodirNetUser::GetID().GetID())
    {
        // A failed download of the player's own values leaves mOwn and the pending changes as they
        // were.
        if (record.mError == kKNetErr_None && statistics != nullptr)
        {
            // Values the player set while offline or while this download ran are newer than the service's.
            CStatistics downloaded = *statistics;
            KeepOwnChanges(downloaded, record.mUserID);
            mOwn = std::move(downloaded);
            mOwnValuesChanged = !mOwnChanges.empty();
        }
        return;
    }
    if (record.mUserID.GetID() == 0)
        return;
    const auto running = mDownloads.find(record.mUserID.GetID());
    if (running == mDownloads.end())
        return;
    if (record.mError == kKNetErr_None && statistics != nullptr)
        mOthers[record.mUserID.GetID()] = std::make_unique<CStatistics>(*statistics);
    // The entry is erased whether or not the download succeeded, so a failure also ends the user's
    // busy state.
    mDownloads.erase(running);
}

// The caller must hold mLock. The player's own set always exists, even before definitions are
// loaded. Another user's set is null until one of their downloads has succeeded.
const CStatistics* CVodirNetStats::GetStatistics(CVodirNetUserID user) const
{
    if (user.GetID() == VodirNetUser::GetID().GetID())
        return &mOwn;
    const auto it = mOthers.find(user.GetID());
    return it != mOthers.end() ? it->second.get() : nullptr;
}

// The value is read into a local first, so *value changes only on success. A null pointer just
// tests whether the key exists with that type.
bool CVodirNetStats::GetValue(CVodirNetUserID user, const NString& key, int* value) const
{
    StNMutex hold(mLock);
    const CStatistics* statistics = GetStatistics(user);
    int read = 0;
    if (statistics == nullptr || !statistics->GetStatValue(key, read))
        return false;
    if (value != nullptr)
        *value = read;
    return true;
}

bool CVodirNetStats::GetValue(CVodirNetUserID user, const NString& key, float* value) const
{
    StNMutex hold(mLock);
    const CStatistics* statistics = GetStatistics(user);
    float read = 0.0f;
    if (statistics == nullptr || !statistics->GetStatValue(key, read))
        return false;
    if (value != nullptr)
        *value = read;
    return true;
}

// The serial is pre-incremented, so the first change gets serial 1 and is newer than the initial
// mUploadSerial of 0. The first change of a batch records which player it was made for, and that
// is 0 when nobody is logged in.
void CVodirNetStats::NoteOwnChange(const NString& key)
{
    if (mOwnChanges.empty())
        mChangesUser = VodirNetUser::GetID().GetID();
    mOwnChanges[key] = ++mChangeSerial;
    mOwnValuesChanged = true;
}

// Changes made while nobody was logged in (mChangesUser 0) are adopted by this user. Example:
// "kills" was set to 7 offline and the download says 5, so the merged set holds 7 and the value
// stays unsent.
void CVodirNetStats::KeepOwnChanges(CStatistics& downloaded, CVodirNetUserID user)
{
    // Changes made for another player are not this one's.
    if (mChangesUser != 0 && mChangesUser != user.GetID())
        mOwnChanges.clear();
    if (mOwnChanges.empty())
        return;
    mChangesUser = user.GetID();
    for (const auto& [key, serial] : mOwnChanges)
    {
        const VodirNetStatInfo_t* mine = mOwn.GetStat(key);
        if (mine == nullptr)
            continue;
        // The type comes from the player's own entry, so the matching SetStatValue overload is
        // picked. That overload adds the key if the downloaded set lacks it.
        if (mine->mIsInteger)
            downloaded.SetStatValue(key, int(mine->mValue.mInt));
        else
            downloaded.SetStatValue(key, mine->mValue.mFloat);
    }
}

bool CVodirNetStats::HasUnsentValues() const
{
    StNMutex hold(mLock);
    return mOwnValuesChanged;
}

bool CVodirNetStats::SetValue(const NString& key, int value)
{
    StNMutex hold(mLock);
    // Only an accepted value is counted as a change. An unknown key or the wrong type leaves
    // mOwnChanges untouched.
    const bool set = mOwn.SetStatValue(key, value);
    if (set)
        NoteOwnChange(key);
    return set;
}

bool CVodirNetStats::SetValue(const NString& key, float value)
{
    StNMutex hold(mLock);
    const bool set = mOwn.SetStatValue(key, value);
    if (set)
        NoteOwnChange(key);
    return set;
}

// Returns every defined key, not just the keys in the user's set. A user with no downloaded set
// gets an empty list.
std::vector<NString> CVodirNetStats::GetKeys(CVodirNetUserID user) const
{
    StNMutex hold(mLock);
    if (GetStatistics(user) == nullptr)
        return {};
    return CStatistics::GetKeys();
}

// The player's own set is searched first, then each other user's set. The window is written only
// when it is positive, so for the -1 default the caller's value stays as it was.
bool CVodirNetStats::GetStatInfo(const NString& key, bool* isInteger, double* window) const
{
    StNMutex hold(mLock);
    const VodirNetStatInfo_t* info = mOwn.GetStat(key);
    for (auto it = mOthers.begin(); info == nullptr && it != mOthers.end(); ++it)
        info = it->second->GetStat(key);
    if (info == nullptr)
        return false;
    if (isInteger != nullptr)
        *isInteger = info->mIsInteger;
    if (window != nullptr && info->mWindow > 0.0)
        *window = info->mWindow;
    return true;
}

VodirNetErr CVodirNetStats::LoadDefinitions(const NFile& file)
{
    if (!file.IsValid() || !file.IsFile())
        return kKNetErr_Aborted;
    const NVariant decoded = NJSONEncoder::Decode(NFileUtilities::GetFileData(file));
    const NDictionary* root = decoded.GetValue<NDictionary>();
    if (root == nullptr)
        return kKNetErr_InvalidArgument;
    const NVariant listValue = root->GetValue("list");
    const NDictionary* list = listValue.GetValue<NDictionary>();
    if (list == nullptr)
        return kKNetErr_InvalidArgument;
    // A file without a "stat-definition" array is not an error: the definitions already held stay,
    // and the values are still reset.
    const NVariant definitions = list->GetValue("stat-definition");
    if (const NArray* array = definitions.GetValue<NArray>())
    {
        const VodirNetErr result = CStatistics::SetStatDefinitions(*array);
        if (result != kKNetErr_None)
            return result;
    }
    {
        StNMutex hold(mLock);
        // Only the player's own set is reset; other users' downloaded sets keep their old keys.
        mOwn.LoadFromDefinitions();
        // The values went back to their defaults: nothing set before is kept over a download.
        mOwnChanges.clear();
        mOwnValuesChanged = false;
    }
    // Runs outside mLock because the loop takes the lock for each insertion.
    InitialiseStatsMap();
    return kKNetErr_None;
}

// Maps each statistic to the achievement keys that track it. Achievements whose details fail to
// load or name no statistic are skipped, and GetDetails runs without mLock held.
void CVodirNetStats::InitialiseStatsMap()
{
    for (const NString& achievement : VodirNetAchievements::GetAchievementKeys())
    {
        NString statistic;
        if (VodirNetAchievements::GetDetails(achievement.GetUTF8(), nullptr, nullptr, &statistic, nullptr, nullptr,
                                             nullptr) != kKNetErr_None ||
            statistic.IsEmpty())
            continue;
        StNMutex hold(mLock);
        mStatsMap[statistic].push_back(achievement);
    }
}

// Returns a copy so the caller can iterate over it without holding the lock.
std::map<NString, std::vector<NString>> CVodirNetStats::GetStatsMap() const
{
    StNMutex hold(mLock);
    return mStatsMap;
}

size_t CVodirNetStats::GetRunningDownloadCount() const
{
    StNMutex hold(mLock);
    return mDownloads.size();
}

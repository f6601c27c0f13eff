/*
 * Keeps two achievement sets for the current user, mConfirmed as reported by the service and
 * mPending as unlocked locally, and moves entries between them through HTTP responders. AddUnlock
 * puts an unlock in mPending, saves the offline caches and uploads when logged in. The reply of an
 * upload or download is merged into mConfirmed, after which pending entries the service holds with
 * a date are trimmed and the caches rewritten. Replies arrive through DoAuthenticatedMessage,
 * which hands each result to its On handler. mLock guards both sets and the dirty flag,
 * mDefinitionsLock the definitions and icons folder.
 */
#include "Achievements/CVodirNetAchievements.h"

#include "Achievements/CVodirNetAchievementCache.h"
#include "User/VodirNetUser.h"

#include "NXMLEncoder.h"

#include <algorithm>

CVodirNetAchievements::CVodirNetAchievements() = default;

CVodirNetAchievements::~CVodirNetAchievements() = default;

void CVodirNetAchievements::PostInit()
{
    // The three long-lived responders are created here; unlock and reset requests are made per
    // call in mUnlocks and mResets.
    mFetch = std::make_unique<CFetchAchvResponder>();
    mFetch->Init("achievements/unlocked.txt");
    mDetailsRequest = std::make_unique<CFetchAchvDetailsResponder>();
    mDetailsRequest->Init("achievements/details.txt");
    mResetAll = std::make_unique<CResetAllAchvResponder>();
    mResetAll->Init("achievements/resetAll.txt");
    mUnlocks.SetName("achievements/upload");
    mResets.SetName("achievements/reset.txt");
    Clear();
    // The fetch responder starts offline and takes the user's current state here, as OnLogin does
    // again later.
    mFetch->SetOffline(VodirNetUser::IsOffline());
}

void CVodirNetAchievements::PreShutdown()
{
    mFetch.reset();
    mResetAll.reset();
    mDetailsRequest.reset();
    mUnlocks.DeleteAll();
    mResets.DeleteAll();
    Clear();
}

void CVodirNetAchievements::Update()
{
    if (mFetch != nullptr && !VodirNetUser::IsOffline())
        mFetch->Update(this);
}

void CVodirNetAchievements::OnLogin(const VodirNetLogin_t& login)
{
    if (mFetch == nullptr)
        return;
    mFetch->SetOffline(VodirNetUser::IsOffline());
    if (login.mError != kKNetErr_None)
        return;
    // A login whose scope includes offline downloads nothing.
    if (std::find(login.mScope.begin(), login.mScope.end(), NString("offline")) != login.mScope.end())
        return;
    if (CVodirNetCallback<VodirNetAchievementsDownloaded_t>* callback = mFetch->Fetch(this, login.mUserID))
        CVodirNetCallback_base::BindEmpty(callback);
}

void CVodirNetAchievements::DoAuthenticatedMessage(unsigned int code, const NVariant& payload,
                                                   const NDictionary& request)
{
    if (code == kVodirNetMsgAchievementsDownloaded)
    {
        if (const auto* result = payload.GetValue<VodirNetAchievementsDownloaded_t>())
            OnDownloaded(*result);
        QueueExternalEvent(code, NVariant());
    }
    else if (code == kVodirNetMsgAchievementsUploaded)
    {
        const auto* result = payload.GetValue<VodirNetAchievementsUploaded_t>();
        // The request dictionary's self_key identifies the responder that sent the reply; it is
        // matched against the live unlock requests, and a reply whose request is no longer listed
        // is dropped.
        const NVariant self = request.GetValue("self_key");
        const auto* sender = self.GetValue<CVodirNetHttpResponder_Base*>();
        if (result == nullptr || sender == nullptr)
            return;
        CUnlockAchvResponder* finished = nullptr;
        mUnlocks.ForEach([&](CUnlockAchvResponder& unlock) {
            if (static_cast<CVodirNetHttpResponder_Base*>(&unlock) == *sender)
                finished = &unlock;
        });
        if (finished == nullptr)
            return;
        // The reply is taken before the request leaves mUnlocks.
        CVodirNetAchievementDict reply = finished->TakeReplySet();
        OnUploaded(*result, reply);
        mUnlocks.Remove(request);
    }
    else if (code == kVodirNetMsgAchievementReset)
    {
        if (const auto* result = payload.GetValue<VodirNetAchievementReset_t>())
            OnReset(*result);
        QueueExternalEvent(code, NVariant());
        mResets.Remove(request);
    }
    else if (code == kVodirNetMsgAchievementsResetAll)
    {
        if (const auto* result = payload.GetValue<VodirNetAchievementsResetAll_t>())
            OnResetAll(*result);
        QueueExternalEvent(code, NVariant());
    }
}

CVodirNetCallback<VodirNetAchievementsDownloaded_t>* CVodirNetAchievements::DownloadUnlocked()
{
    if (mFetch == nullptr)
        return nullptr;
    return mFetch->Fetch(this, VodirNetUser::GetID());
}

CVodirNetCallback<VodirNetAchievementsUploaded_t>* CVodirNetAchievements::Upload(bool withDates)
{
    // SaveOfflineAchievements takes mLock again, so this relies on the same thread being able to
    // lock it more than once.
    StNMutex hold(mLock);
    // Whatever is pending is sent: the caches may have been loaded (which clears the dirty flag) with
    // unlocks made offline that the service has never seen.
    if (mPending.IsEmpty())
    {
        // With nothing pending, the caller still receives a callback, fired at once with
        // kKNetErr_None.
        CVodirNetTrigger trigger = CreateTrigger<VodirNetAchievementsUploaded_t>();
        TriggerCallback(trigger, VodirNetAchievementsUploaded_t{kKNetErr_None});
        return trigger.GetCallback<VodirNetAchievementsUploaded_t>();
    }

    const CVodirNetUserID user = VodirNetUser::GetID();
    // The caches are written before sending, so the unlocks are on disk whatever the request's
    // outcome.
    SaveOfflineAchievements(user);
    const auto position = mUnlocks.PushBack(NString());
    CUnlockAchvResponder* request = *position;
    CVodirNetCallback<VodirNetAchievementsUploaded_t>* callback = nullptr;
    if (user.GetID() != 0)
    {
        if (withDates)
            callback = request->UnlockDates(this, mPending, user);
        else
        {
            std::vector<NString> ids;
            for (const auto& [id, entry] : mPending.GetMap())
                ids.push_back(id);
            callback = request->Unlock(this, ids, user);
        }
    }
    // With user id 0, or when the responder refuses to start, the new entry is removed again and
    // the caller gets null.
    if (callback == nullptr)
        mUnlocks.Remove(request->GetRequest());
    return callback;
}

VodirNetErr CVodirNetAchievements::LoadAchievements(const NFile& definitions, const NFile& icons)
{
    // The icons folder is stored before the definitions are checked, so it stays set even when the
    // definitions then fail.
    if (!icons.IsValid() || !icons.Exists() || !icons.IsDirectory() || !icons.IsReadable())
        return kKNetErr_InvalidArgument;
    {
        StNMutex hold(mDefinitionsLock);
        mIconsFolder = icons;
    }
    if (!definitions.IsValid() || !definitions.Exists())
        return kKNetErr_InvalidArgument;
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(definitions, nullptr, kNXMLSkipWhitespace);
    if (document == nullptr)
        return kKNetErr_Aborted;
    CVodirNetAchievementDetailsDict dictionary;
    // The definitions are replaced with whatever the parse produced, and the parse's error is
    // returned with them.
    const VodirNetErr result = dictionary.FromXMLNode(*document);
    std::vector<CVodirNetXMLAchievementDetails> loaded;
    for (const auto& [id, details] : dictionary.GetMap())
        loaded.push_back(details);
    StNMutex hold(mDefinitionsLock);
    mDefinitions = std::move(loaded);
    return result;
}

bool CVodirNetAchievements::AddUnlock(const NString& id, const NDate& date)
{
    if (id.IsEmpty())
        return false;
    const CVodirNetUserID user = VodirNetUser::GetID();
    {
        StNMutex hold(mLock);
        const CVodirNetXMLAchievement* confirmed = mConfirmed.Find(id);
        // An unlock the service already confirms with a date is not recorded again; one confirmed
        // without a date is still added to mPending.
        if (confirmed != nullptr && confirmed->HasDate())
            return false;
        mPending.Set(CVodirNetXMLAchievement(id, date));
        mCacheDirty = true;
        SaveOfflineAchievements(user);
    }
    // Listeners hear of the unlock whether or not it can be uploaded now.
    QueueExternalEvent(kVodirNetMsgAchievementUnlocked, NVariant(VodirNetAchievementUnlocked_t{kKNetErr_None, id}));
    if (VodirNetUser::IsLoggedIn() && !VodirNetUser::IsOffline())
    {
        if (CVodirNetCallback<VodirNetAchievementsUploaded_t>* callback = Upload(true))
            CVodirNetCallback_base::BindEmpty(callback);
    }
    return true;
}

std::vector<CVodirNetXMLAchievement> CVodirNetAchievements::GetUnlocked() const
{
    StNMutex hold(mLock);
    std::vector<CVodirNetXMLAchievement> all;
    for (const auto& [id, entry] : mConfirmed.GetMap())
        all.push_back(entry);
    for (const auto& [id, entry] : mPending.GetMap())
        all.push_back(entry);
    return all;
}

std::vector<CVodirNetXMLAchievementDetails> CVodirNetAchievements::GetDetails() const
{
    StNMutex hold(mDefinitionsLock);
    return mDefinitions;
}

NFile CVodirNetAchievements::GetIconsFolder() const
{
    StNMutex hold(mDefinitionsLock);
    return mIconsFolder;
}

CVodirNetAchievementDict CVodirNetAchievements::GetConfirmed() const
{
    StNMutex hold(mLock);
    return mConfirmed;
}

CVodirNetAchievementDict CVodirNetAchievements::GetPending() const
{
    StNMutex hold(mLock);
    return mPending;
}

void CVodirNetAchievements::LoadOfflineAchievements(CVodirNetUserID user)
{
    StNMutex hold(mLock);
    CVodirNetAchievementDict device;
    // The device file (user 0) is read into its own set, the user's file replaces mPending when it
    // is non-empty, and then each device entry is merged in by id. Memory then matches the files,
    // so the dirty flag is cleared.
    CVodirNetAchievementCache(CVodirNetUserID(0)).Deserialize(device);
    CVodirNetAchievementCache(user).Deserialize(mPending);
    for (const auto& [id, entry] : device.GetMap())
        mPending.Set(entry);
    mCacheDirty = false;
}

void CVodirNetAchievements::SaveOfflineAchievements(CVodirNetUserID user)
{
    StNMutex hold(mLock);
    if (!mCacheDirty)
        return;
    // The user's file holds only pending unlocks, while the device file holds confirmed and
    // pending together, with pending winning on a shared id.
    CVodirNetAchievementCache(user).Serialize(mPending);
    CVodirNetAchievementDict all = mConfirmed;
    for (const auto& [id, entry] : mPending.GetMap())
        all.Set(entry);
    CVodirNetAchievementCache(CVodirNetUserID(0)).Serialize(all);
    mCacheDirty = false;
}

void CVodirNetAchievements::TrimOfflineAchievements()
{
    StNMutex hold(mLock);
    auto& pending = mPending.GetMap();
    for (auto it = pending.begin(); it != pending.end();)
    {
        const CVodirNetXMLAchievement* confirmed = mConfirmed.Find(it->first);
        // Only entries the service confirms with a date are dropped, and each drop marks the
        // caches for rewriting.
        if (confirmed != nullptr && confirmed->HasDate())
        {
            it = pending.erase(it);
            mCacheDirty = true;
        }
        else
            ++it;
    }
}

void CVodirNetAchievements::UploadOfflineAchievements(CVodirNetUserID user)
{
    LoadOfflineAchievements(user);
    TrimOfflineAchievements();
    if (CVodirNetCallback<VodirNetAchievementsUploaded_t>* callback = Upload(true))
        CVodirNetCallback_base::BindEmpty(callback);
}

void CVodirNetAchievements::Clear()
{
    {
        StNMutex hold(mLock);
        mConfirmed.Clear();
        mPending.Clear();
    }
    // Only the long-lived responders that are in flight are cancelled; the per-call unlock and
    // reset requests are removed wholesale below.
    for (CVodirNetHttpResponder_Base* request :
         {static_cast<CVodirNetHttpResponder_Base*>(mFetch.get()), static_cast<CVodirNetHttpResponder_Base*>(mResetAll.get()),
          static_cast<CVodirNetHttpResponder_Base*>(mDetailsRequest.get())})
    {
        if (request != nullptr && request->IsBusy() && request->GetClient() != nullptr)
            request->GetClient()->Cancel(false);
    }
    mUnlocks.DeleteAll();
    mResets.DeleteAll();
}

void CVodirNetAchievements::OnDownloaded(const VodirNetAchievementsDownloaded_t& result)
{
    if (result.mError != kKNetErr_None || mFetch == nullptr)
        return;
    {
        StNMutex hold(mLock);
        // The reply is merged into mConfirmed rather than replacing it, so entries absent from the
        // reply remain.
        CVodirNetAchievementDict reply = mFetch->TakeReplySet();
        for (const auto& [id, entry] : reply.GetMap())
            mConfirmed.Set(entry);
    }
    // After a successful download, offline unlocks are reloaded, trimmed against the new confirmed
    // set and uploaded.
    UploadOfflineAchievements(VodirNetUser::GetID());
}

void CVodirNetAchievements::Settle()
{
    StNMutex hold(mLock);
    TrimOfflineAchievements();
    SaveOfflineAchievements(VodirNetUser::GetID());
    mCacheDirty = false;
}

void CVodirNetAchievements::OnUploaded(const VodirNetAchievementsUploaded_t& result, CVodirNetAchievementDict& reply)
{
    if (result.mError != kKNetErr_None)
        return;
    StNMutex hold(mLock);
    for (const auto& [id, entry] : reply.GetMap())
        mConfirmed.Set(entry);
    reply.Clear();
    Settle();
}

void CVodirNetAchievements::OnReset(const VodirNetAchievementReset_t& result)
{
    StNMutex hold(mLock);
    if (result.mError == kKNetErr_None)
    {
        mConfirmed.Remove(result.mID);
        mCacheDirty = true;
    }
    // After a failed reset, Settle writes the caches only if trimming or an earlier change marked
    // them dirty.
    Settle();
}

void CVodirNetAchievements::OnResetAll(const VodirNetAchievementsResetAll_t& result)
{
    StNMutex hold(mLock);
    if (result.mError == kKNetErr_None)
    {
        // With both sets emptied, Settle serializes empty sets, which deletes the user's cache
        // file and the device's.
        mConfirmed.Clear();
        mPending.Clear();
        mCacheDirty = true;
    }
    Settle();
}

/*
 * Downloads the unlocked-achievements list for one user and keeps the parsed reply until the owner
 * takes it. Fetch records the user id and clears the old reply under mStateLock, fills the user
 * into the address template and starts the request. OnSuccess then parses the body into mReply,
 * and TakeReplySet hands it over. Update re-runs the fetch for the stored user when the last
 * attempt found the service unavailable.
 */
#include "Achievements/CFetchAchvResponder.h"

CFetchAchvResponder::CFetchAchvResponder()
    : CVodirNetHttpResponder<VodirNetAchievementsDownloaded_t>("/games/{game}/users/{user}/unlocked.xml",
                                                               kModuleURLAchievements, kHTTPMethodGET, true)
{
}

CFetchAchvResponder::~CFetchAchvResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetAchievementsDownloaded_t>* CFetchAchvResponder::Fetch(CVodirNetService* service,
                                                                                CVodirNetUserID user)
{
    // Because user id 0 is refused, a stored id of 0 also keeps Update from retrying.
    if (IsBusy() || user.GetID() == 0)
        return nullptr;
    {
        StNMutex hold(mStateLock);
        mUserID = user.GetID();
        mReply.Clear();
    }
    mAddress.SetUInt64("user", user.GetID());
    Run(service);
    return GetCallback();
}

void CFetchAchvResponder::Update(CVodirNetService* service)
{
    if (IsOffline() || GetServiceStatus() != kKNetErr_HTTPServiceUnavialable || !ShouldReconnect(false) || IsBusy())
        return;
    // No caller waits on a retry, so its callback is handed to BindEmpty.
    if (CVodirNetCallback<VodirNetAchievementsDownloaded_t>* callback = Fetch(service, CVodirNetUserID(GetUserID())))
        CVodirNetCallback_base::BindEmpty(callback);
}

uint32_t CFetchAchvResponder::GetUserID() const
{
    StNMutex hold(mStateLock);
    return mUserID;
}

CVodirNetAchievementDict CFetchAchvResponder::TakeReplySet()
{
    StNMutex hold(mStateLock);
    CVodirNetAchievementDict taken;
    // Swapping under the lock leaves mReply empty, so a second call before the next reply returns
    // an empty set.
    taken.GetMap().swap(mReply.GetMap());
    return taken;
}

void CFetchAchvResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementsDownloaded_t& result)
{
    result.mError = mReply.FromXMLData(reply.body);
    if (result.mError != kKNetErr_None)
        mLogger.WriteLine("Unreadable unlocked list (%u bytes)", unsigned(reply.body.GetSize()));
}

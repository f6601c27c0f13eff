/*
 * Routes login and logout broadcasts into a single process-wide social manager. The manager
 * creates its internal listener, which subscribes to the manager's own broadcasts. For each
 * message, the listener first checks the login id with AcceptLogin. BeginLoginChange then records
 * the service and the opaque login values, pushes the manager's name and value settings into the
 * service, and returns the default user. The listener then updates that user's state and, on
 * login, its name and id. The manager owns its users as raw pointers in mUsers and owns the
 * listener.
 */
#include "Social/CSocialManager.h"

#include "System/CVodirSystemUtilities.h"

#include <mutex>

// The default user starts with the system's short user id as its name; mID stays empty until a
// login supplies both name and id.
CSocialUser::CSocialUser() : mName(CVodirSystemUtilities::GetUserID(kKUserIDShortName)) {}

void CSocialUser::SetNameAndID(const NString& name, const NString& id)
{
    mName = name;
    mID = id;
}

CSocialInternalListener::CSocialInternalListener(CSocialManager* manager) : mManager(manager)
{
    // Subscribes to the manager's broadcasts, so login messages reach DoMessage only when the
    // manager broadcasts them.
    manager->AddListener(this);
}

CSocialInternalListener::~CSocialInternalListener()
{
    // Detaches from the broadcasters it was added to, so no message reaches it once it is
    // destroyed.
    RemoveFromBroadcasters();
}

void CSocialInternalListener::DoMessage(NBroadcastMsg message, const void* param)
{
    // A null payload is ignored for every message, so the casts below never yield a null data
    // pointer.
    if (param == nullptr)
        return;
    if (message == kMsgSocialLoginOk)
        OnLogin(static_cast<const SocialLoginOkData_t*>(param));
    else if (message == kMsgSocialLogout || message == kMsgSocialLogoutOther)
        OnLogout(static_cast<const SocialLogoutData_t*>(param));
}

void CSocialInternalListener::OnLogin(const SocialLoginOkData_t* data)
{
    // A message from a login other than the adopted one is dropped before the service, the login
    // values or the user change.
    if (!mManager->AcceptLogin(data->loginID))
        return;
    CSocialUser* user =
        mManager->BeginLoginChange(data->service, data->loginValue1, data->loginBlock, data->loginValue2);
    user->SetCSULoginState(kCSULoggedIn);
    // Name and id are replaced together, and only when both are present; otherwise the user keeps
    // its previous values, which at first are the short name and an empty id.
    if (!data->userName.IsEmpty() && !data->userID.IsEmpty())
        user->SetNameAndID(data->userName, data->userID);
}

void CSocialInternalListener::OnLogout(const SocialLogoutData_t* data)
{
    if (!mManager->AcceptLogin(data->loginID))
        return;
    CSocialUser* user =
        mManager->BeginLoginChange(data->service, data->loginValue1, data->loginBlock, data->loginValue2);
    // Logout changes only the state: the name, the id and the adopted mLoginID remain, so later
    // messages must still carry the same id.
    user->SetCSULoginState(kCSULoggedOut);
}

CSocialManager* CSocialManager::GetSocialManager()
{
    // Created on the first call; every later call returns the same pointer, and nothing here
    // deletes it.
    static CSocialManager* sManager = new CSocialManager();
    return sManager;
}

CSocialManager::CSocialManager() : mListener(std::make_unique<CSocialInternalListener>(this)) {}

CSocialManager::~CSocialManager()
{
    // mUsers owns each pointer; users are deleted newest first before the vector is emptied.
    for (auto user = mUsers.rbegin(); user != mUsers.rend(); ++user)
        delete *user;
    mUsers.clear();
    // The listener goes last, after every user is gone.
    mListener.reset();
}

CSocialUser* CSocialManager::AddDefaultUser()
{
    StNMutex hold(mUsersLock);
    // Only the first call adds a user, so every later call, including each login change, returns
    // that same front user.
    if (mUsers.empty())
        mUsers.push_back(new CSocialUser());
    return mUsers.front();
}

int CSocialManager::LaunchURL(const NString& url)
{
    // Forwards to the launcher set by SetDelegateLauncher; the manager opens no URL itself.
    return mDelegate != nullptr ? mDelegate->LaunchURL(url) : -14;
}

bool CSocialManager::AcceptLogin(uint32_t loginID)
{
    // An mLoginID of 0 means none is adopted yet. For example, with mLoginID 0 a message with id 7
    // is accepted and adopted; after that, 9 is rejected and 7 is accepted. A message with id 0
    // passes only while nothing is adopted, and it adopts nothing.
    if (mLoginID != 0 && mLoginID != loginID)
        return false;
    mLoginID = loginID;
    return true;
}

CSocialUser* CSocialManager::BeginLoginChange(CSocialService* service, void* value1,
                                              const std::array<uint8_t, 16>& block, void* value2)
{
    // Stored even when null; the name and value are then not pushed anywhere.
    mService = service;
    if (service != nullptr)
    {
        // Only a non-empty name and a non-zero value are pushed, on every login change; otherwise
        // the service keeps what it already has.
        if (!mServiceName.IsEmpty())
            service->SetServiceName(mServiceName);
        if (mServiceValue != 0)
            service->SetServiceValue(mServiceValue);
    }
    mLoginValue1 = value1;
    mLoginBlock = block;
    mLoginValue2 = value2;
    // Every login change ends with the shared default user, created if the list is empty.
    return AddDefaultUser();
}

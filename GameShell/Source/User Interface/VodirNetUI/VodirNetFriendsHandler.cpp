/*
 * Feeds the overlay's friends panel: the friends list, blocks, changed friend details, friend and
 * chat requests, an add-by-nickname panel and a confirmation dialog for adding or removing a
 * friend. Friend events arrive in DoMessage, which rebuilds or patches member sets and pushes the
 * matching property. The page then reads it through GetValue, and its actions come back through
 * SetValue to call the friends or chat service. Lists are guarded by the static sMutex and dialog
 * and panel state by mStateLock. Results of asynchronous calls reach the handler through weak
 * references to mSelf, which the destructor nulls.
 */
#include "User Interface/VodirNetUI/VodirNetFriendsHandler.h"

#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "WebView/JSPropertyManager.h"

#include "Chat/VodirNetChat.h"
#include "Friends/VodirNetFriends.h"
#include "User/VodirNetUser.h"

// Static, so it is shared by every instance of the handler.
NMutex VodirNetFriendsHandler::sMutex;

namespace
{
// The page sends a user as its id in the first element.
CVodirNetUserID UserFrom(const NArray& value)
{
    return CVodirNetUserID(value.GetValueUInt32(0));
}

// The friends service's profile of a user; without one an empty profile that still names the user.
CVodirNetUserProfile ProfileOf(CVodirNetUserID user)
{
    CVodirNetUserProfile profile;
    if (!VodirNetFriends::GetProfile(user, &profile))
    {
        profile = CVodirNetUserProfile();
        profile.mUserID = user;
    }
    return profile;
}

// Callers check the result for null before reading it.
const NVariant* Record(const void* value)
{
    return static_cast<const NVariant*>(value);
}
} // namespace

// Orders profiles by higher availability value first, then nickname ignoring case, then user id.
// Two friends with the same availability named "bob" and "Alice" therefore sort Alice, bob. Two
// profiles compare equal only when all three fields match.
bool VodirNetFriendsHandler::ProfileSort::operator()(const CVodirNetUserProfile& a,
                                                     const CVodirNetUserProfile& b) const
{
    if (a.mAvailability != b.mAvailability)
        return a.mAvailability > b.mAvailability;
    const int names = a.mNickname.Compare(b.mNickname, kNStringNoCase);
    if (names != 0)
        return names < 0;
    return a.mUserID.GetID() < b.mUserID.GetID();
}

VodirNetFriendsHandler::VodirNetFriendsHandler() : mSelf(std::make_shared<VodirNetFriendsHandler*>(this)) {}

VodirNetFriendsHandler::~VodirNetFriendsHandler()
{
    RemoveFromBroadcasters();
    *mSelf = nullptr;
}

void VodirNetFriendsHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    // Each pair is a property name and the type the registry records for it.
    const Registration names[] = {
        {kPropertyUpdateFriendsList, kFriendsListPropertyType},
        {kPropertyUpdateBlocks, kIntArrayPropertyType},
        {kPropertyDisplayFriendsToInvitePanel, kFriendsToInviteListPropertyType},
        {kPropertyAcceptFriendRequest, kIntPropertyType},
        {kPropertyRejectFriendRequest, kIntPropertyType},
        {kPropertyUpdateFriendInfo, kFriendInfoPropertyType},
        {kPropertyConfirmationDialog, kBoolPropertyType},
        {kPropertyConfirmationDialogTitle, kStringPropertyType},
        {kPropertyConfirmationDialogContent, kStringPropertyType},
        {kPropertyConfirmationDialogBusy, kBoolPropertyType},
        {kPropertyConfirmationDialogResponse, kStringPropertyType},
        {kPropertyConfirmationDialogPreventClose, kBoolPropertyType},
        {kPropertyConfirmationDialogVisible, kBoolPropertyType},
        {kPropertyConfirmationDialogError, kBoolPropertyType},
        {kPropertyAddFriend, kStringPropertyType},
        {kPropertyRemoveFriend, kIntPropertyType},
        {kPropertyAddFriendNickname, kStringPropertyType},
        {kPropertyBlockFriend, kIntPropertyType},
        {kPropertyUnblockFriend, kIntPropertyType},
        {kPropertyAddFriendPanelStatus, kIntIntPropertyType},
        {kPropertyAcceptChatRequest, kIntPropertyType},
        {kPropertyRejectChatRequest, kIntPropertyType},
    };
    for (const Registration& entry : names)
        manager->GetRegistry().RegisterHandlerForProperty(entry.name, entry.type, this);
}

void VodirNetFriendsHandler::LoadSettings()
{
    // Seeds the flag from the service; the download messages in DoMessage later set it true.
    mFriendsDownloaded = VodirNetFriends::GetFriendsDownloaded();
    VodirNetFriends::AddFriendsListener(this);
    // Lists are built only while logged in; otherwise they wait for a download message.
    if (VodirNetUser::IsLoggedIn())
    {
        UpdateFriendsListInOverlay();
        UpdateBlocksInOverlay();
    }
}

void VodirNetFriendsHandler::SaveSettings()
{
    VodirNetFriends::RemoveFriendsListener(this);
}

void VodirNetFriendsHandler::Push(const NString& name)
{
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

// Builds one friend row: id, nickname, online flag, avatar path, game id, localized game name,
// chat flag and invite flag. The online flag is any availability but offline. The game name is
// empty when there is no game. A friend is invitable with cross-game invites, or with current-game
// invites when their game id equals the local user's; two empty game ids also count as equal.
NArray VodirNetFriendsHandler::MakeEntry(const CVodirNetUserProfile& profile, const CVodirNetUserProfile& self) const
{
    NString gameName;
    if (!profile.mGame.IsEmpty())
        VodirNetFriends::GetLocalizedGameName(profile.mGame, VodirNetUI::GetGameLanguage(), gameName);
    const bool invitable = profile.mLobbyInvites == kVodirNetLobbyInvitesCrossGame ||
                           (profile.mLobbyInvites == kVodirNetLobbyInvitesCurrentGame && profile.mGame == self.mGame);
    return NArray{int64_t(profile.mUserID.GetID()),
                  profile.mNickname,
                  profile.mAvailability != kVodirNetAvailabilityOffline,
                  profile.GetAvatarFile().GetPath(),
                  profile.mGame,
                  gameName,
                  profile.mChatEnabled,
                  invitable};
}

NArray VodirNetFriendsHandler::GetValue(NString name)
{
    using namespace JSInterface;
    // Held for the whole read, so the lists cannot change while a reply is built.
    StNMutex hold(sMutex);
    if (name == kPropertyUpdateFriendsList || name == kPropertyDisplayFriendsToInvitePanel)
    {
        const CVodirNetUserProfile self = VodirNetUser::GetProfile();
        NArray entries;
        for (const CVodirNetUserProfile& profile : mFriends)
            entries.AppendValue(MakeEntry(profile, self));
        if (name == kPropertyDisplayFriendsToInvitePanel)
            return NArray{entries};
        // The list property adds the count and the downloaded flag; the invite panel gets the
        // entries alone.
        return NArray{int64_t(mFriends.size()), entries, mFriendsDownloaded.load()};
    }
    if (name == kPropertyUpdateBlocks)
    {
        NArray ids;
        for (const CVodirNetUserID& user : mBlocks)
            ids.AppendValue(int64_t(user.GetID()));
        return NArray{ids};
    }
    if (name == kPropertyUpdateFriendInfo)
    {
        NArray entries;
        // Sends raw availability and invite values rather than flags, then clears the queue, so
        // each change reaches the page once.
        for (const CVodirNetUserProfile& profile : mChangedFriends)
        {
            NString gameName;
            if (!profile.mGame.IsEmpty())
                VodirNetFriends::GetLocalizedGameName(profile.mGame, VodirNetUI::GetGameLanguage(), gameName);
            entries.AppendValue(NArray{int64_t(profile.mUserID.GetID()), profile.mNickname,
                                       int64_t(profile.mAvailability), profile.GetAvatarFile().GetPath(),
                                       profile.mGame, gameName, profile.mChatEnabled,
                                       int64_t(profile.mLobbyInvites)});
        }
        mChangedFriends.clear();
        return NArray{entries};
    }
    // Action properties only carry writes from the page; reads return placeholders.
    if (name == kPropertyAcceptFriendRequest || name == kPropertyRejectFriendRequest || name == kPropertyRemoveFriend ||
        name == kPropertyBlockFriend || name == kPropertyUnblockFriend || name == kPropertyAcceptChatRequest ||
        name == kPropertyRejectChatRequest)
        return NArray{int64_t(0)};
    if (name == kPropertyAddFriend)
        return NArray{NString()};

    // Taken while sMutex is still held, so this path holds both locks, sMutex first.
    std::lock_guard state(mStateLock);
    if (name == kPropertyConfirmationDialog)
        return NArray{mDialogState != 4};
    if (name == kPropertyConfirmationDialogTitle)
        return NArray{mDialogTitle};
    if (name == kPropertyConfirmationDialogContent)
        return NArray{mDialogContent};
    if (name == kPropertyConfirmationDialogBusy)
        return NArray{mDialogState == 1};
    if (name == kPropertyConfirmationDialogError)
        return NArray{mDialogState == 3};
    // Per-button properties name the button after a dash. "-cancel" is never prevented from
    // closing; any other button is while busy.
    if (name.StartsWith(kPropertyConfirmationDialogPreventClose + "-"))
        return NArray{name == kPropertyConfirmationDialogPreventClose + "-cancel" ? false : mDialogState == 1};
    // "-ok" shows unless busy; any other button, e.g. "-cancel", shows only while asking.
    if (name.StartsWith(kPropertyConfirmationDialogVisible + "-"))
        return NArray{name == kPropertyConfirmationDialogVisible + "-ok" ? mDialogState != 1 : mDialogState == 0};
    if (name == kPropertyAddFriendNickname)
        return NArray{mAddFriendNickname};
    if (name == kPropertyAddFriendPanelStatus)
        return NArray{int64_t(mAddFriendStatus), int64_t(mAddFriendDetail)};
    return NArray();
}

void VodirNetFriendsHandler::SetValue(NString name, NArray value)
{
    using namespace JSInterface;
    if (name == kPropertyAcceptFriendRequest || name == kPropertyRejectFriendRequest)
    {
        const CVodirNetUserID user = UserFrom(value);
        if (name == kPropertyAcceptFriendRequest)
            VodirNetFriends::AcceptFriendRequest(user);
        else
            VodirNetFriends::RejectFriendRequest(user);
        std::lock_guard state(mStateLock);
        // Forgetting the sender lets a later request from them notify again.
        for (auto it = mNotifiedRequests.begin(); it != mNotifiedRequests.end(); ++it)
        {
            if (it->GetID() == user.GetID())
            {
                mNotifiedRequests.erase(it);
                break;
            }
        }
    }
    else if (name == kPropertyConfirmationDialog)
    {
        // Only closing is acted on; a true value leaves the state alone.
        if (!value.GetValueBool(0))
        {
            std::lock_guard state(mStateLock);
            // State 4 also makes a pending dialog callback ignore its result.
            mDialogState = 4;
        }
    }
    else if (name == kPropertyConfirmationDialogResponse)
        DialogResponse(value.GetValueString(0));
    else if (name == kPropertyAddFriend)
        VodirNetFriends::SendFriendRequest(nullptr, value.GetValueString(0));
    else if (name == kPropertyRemoveFriend)
        ShowConfirmationDialog(UserFrom(value), false);
    else if (name == kPropertyAddFriendNickname)
        AddFriendByNickname(value.GetValueString(0));
    else if (name == kPropertyBlockFriend || name == kPropertyUnblockFriend)
        VodirNetFriends::SetBlock(UserFrom(value), name == kPropertyBlockFriend);
    else if (name == kPropertyAddFriendPanelStatus)
    {
        std::lock_guard state(mStateLock);
        // The page sets the panel status itself; the detail resets to 0.
        mAddFriendStatus = value.GetValueInt32(0);
        mAddFriendDetail = 0;
    }
    else if (name == kPropertyAcceptChatRequest)
        VodirNetChat::AcceptChatRequest(nullptr, CVodirNetChatChannelID(value.GetValueUInt32(0)));
}

// Rebuilds the whole set from the service's ids, each with its profile or a bare one naming the
// user; the push follows once the mutex is released.
void VodirNetFriendsHandler::UpdateFriendsListInOverlay()
{
    {
        StNMutex hold(sMutex);
        const VodirNetUserIDSet friends = VodirNetFriends::GetFriends();
        mFriends.clear();
        for (const CVodirNetUserID& user : friends)
            mFriends.insert(ProfileOf(user));
    }
    Push(kPropertyUpdateFriendsList);
}

void VodirNetFriendsHandler::UpdateBlocksInOverlay()
{
    {
        StNMutex hold(sMutex);
        // Replaces the whole block list from the service, then pushes outside the mutex.
        const VodirNetUserIDSet blocks = VodirNetFriends::GetBlocks();
        mBlocks.clear();
        mBlocks.insert(blocks.begin(), blocks.end());
    }
    Push(kPropertyUpdateBlocks);
}

// Replaces the stored profile of that user by erase and insert; a user not already in the set is
// not added.
void VodirNetFriendsHandler::UpdateFriendInfo(const CVodirNetUserProfile& profile, int32_t change)
{
    NString push;
    {
        StNMutex hold(sMutex);
        for (auto it = mFriends.begin(); it != mFriends.end(); ++it)
        {
            if (it->mUserID.GetID() == profile.mUserID.GetID())
            {
                mFriends.erase(it);
                mFriends.insert(profile);
                break;
            }
        }
        // Coming online or going offline only updates the stored profile; nothing is pushed.
        if (change == kVodirNetProfileCameOnline || change == kVodirNetProfileWentOffline)
            return;
        // Availability changes resend the whole list; other kinds queue the profile for the
        // friend-info property.
        if (change == kVodirNetProfileAvailability)
            push = kPropertyUpdateFriendsList;
        else
        {
            // The first change waiting for the page stays.
            bool waiting = false;
            // Two changes for one user before a read therefore send only the first profile.
            for (const CVodirNetUserProfile& changed : mChangedFriends)
                waiting = waiting || changed.mUserID.GetID() == profile.mUserID.GetID();
            if (!waiting)
                mChangedFriends.insert(profile);
            push = kPropertyUpdateFriendInfo;
        }
    }
    Push(push);
}

// Opens the dialog in the asking state for a target, replacing any earlier target and mode, then
// pushes all dialog properties.
void VodirNetFriendsHandler::ShowConfirmationDialog(CVodirNetUserID user, bool add)
{
    {
        std::lock_guard state(mStateLock);
        mDialogTarget = user;
        mDialogAdd = add;
        mDialogState = 0;
        mDialogTitle = VodirNetUI::GetString(add ? "VodirNetUI.FriendAddConfirmation" : "VodirNetUI.FriendRemoveConfirmation");
        mDialogContent =
            VodirNetUI::GetString(add ? "VodirNetUI.AddFriendConfirmation" : "VodirNetUI.RemoveFriendConfirmation");
    }
    UpdateDialogProperties();
}

// Pushes each dialog property except the prevent-close ones.
void VodirNetFriendsHandler::UpdateDialogProperties()
{
    Push(kPropertyConfirmationDialog);
    Push(kPropertyConfirmationDialogTitle);
    Push(kPropertyConfirmationDialogContent);
    Push(kPropertyConfirmationDialogVisible + "-ok");
    Push(kPropertyConfirmationDialogVisible + "-cancel");
    Push(kPropertyConfirmationDialogBusy);
    Push(kPropertyConfirmationDialogError);
}

void VodirNetFriendsHandler::DialogResponse(const NString& answer)
{
    // Only "ok" acts here; closing arrives through the dialog property instead.
    if (answer != "ok")
        return;
    bool answered = false;
    CVodirNetUserID target;
    bool add = false;
    {
        std::lock_guard state(mStateLock);
        if (mDialogState != 0)
        {
            // Not asking (busy, failed or closed): ask again, with no target.
            mDialogState = 0;
            mDialogTarget = CVodirNetUserID();
        }
        else
        {
            // Busy while the request runs; target and mode are copied out so the service call runs
            // without the lock.
            mDialogState = 1;
            target = mDialogTarget;
            add = mDialogAdd;
            answered = true;
        }
    }
    if (!answered)
    {
        Push(kPropertyConfirmationDialog);
        return;
    }
    Push(kPropertyConfirmationDialogBusy);
    Push(kPropertyConfirmationDialogVisible + "-ok");
    Push(kPropertyConfirmationDialogVisible + "-cancel");
    Push(kPropertyConfirmationDialogError);
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref(kVodirNetCallbackAfterUpdate);
    if (add)
        VodirNetFriends::SendFriendRequest(&ref, target);
    else
        VodirNetFriends::RemoveFriend(&ref, target);
    // With no callback the dialog stays busy until the page closes it.
    if (ref.GetCallback() == nullptr)
        return;
    std::weak_ptr<VodirNetFriendsHandler*> self = mSelf;
    ref.Bind(
        [self](const VodirNetCallSucceeded_t& result)
        {
            const auto alive = self.lock();
            VodirNetFriendsHandler* handler = alive != nullptr ? *alive : nullptr;
            if (handler == nullptr)
                return;
            {
                std::lock_guard state(handler->mStateLock);
                // A dialog the page already closed stays closed; otherwise success closes it and
                // failure shows the error state.
                if (handler->mDialogState == 4)
                    return;
                handler->mDialogState = result.mError == kKNetErr_None ? 4 : 3;
            }
            handler->UpdateDialogProperties();
        });
}

// Checks locally before asking the service, comparing nicknames without case. The user's own
// nickname gives detail 3 and a current friend's gives detail 2. Either one sets status 3 and
// pushes without sending a request. Otherwise the status becomes 1 while the request runs, then 2
// on success or 3 with detail 1 on failure.
void VodirNetFriendsHandler::AddFriendByNickname(const NString& nickname)
{
    {
        std::lock_guard state(mStateLock);
        mAddFriendNickname = nickname;
    }
    int detail = 0;
    // "alice" typed by a user named "Alice" matches here and gives detail 3.
    if (nickname.Compare(VodirNetUser::GetProfile().mNickname, kNStringNoCase) == 0)
        detail = 3;
    else
    {
        StNMutex hold(sMutex);
        for (const CVodirNetUserProfile& profile : mFriends)
            if (nickname.Compare(profile.mNickname, kNStringNoCase) == 0)
                detail = 2;
    }
    if (detail != 0)
    {
        {
            std::lock_guard state(mStateLock);
            mAddFriendStatus = 3;
            mAddFriendDetail = detail;
        }
        Push(kPropertyAddFriendPanelStatus);
        return;
    }
    CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref(kVodirNetCallbackAfterUpdate);
    VodirNetFriends::SendFriendRequest(&ref, nickname);
    // With no callback, the status keeps its earlier value and nothing is pushed.
    if (ref.GetCallback() == nullptr)
        return;
    {
        std::lock_guard state(mStateLock);
        mAddFriendStatus = 1;
    }
    Push(kPropertyAddFriendPanelStatus);
    std::weak_ptr<VodirNetFriendsHandler*> self = mSelf;
    ref.Bind(
        [self](const VodirNetCallSucceeded_t& result)
        {
            const auto alive = self.lock();
            VodirNetFriendsHandler* handler = alive != nullptr ? *alive : nullptr;
            if (handler == nullptr)
                return;
            {
                std::lock_guard state(handler->mStateLock);
                if (result.mError != kKNetErr_None)
                {
                    handler->mAddFriendStatus = 3;
                    handler->mAddFriendDetail = 1;
                }
                else
                    handler->mAddFriendStatus = 2;
            }
            handler->Push(kPropertyAddFriendPanelStatus);
        });
}

// Notifies once per sender; a sender already listed is skipped until accepting or rejecting
// removes them. The sender's id goes as the notification's numeric argument.
void VodirNetFriendsHandler::HandleNewFriendRequest(const VodirNetFriendRequestReceived_t& request)
{
    {
        std::lock_guard state(mStateLock);
        for (const CVodirNetUserID& user : mNotifiedRequests)
            if (user.GetID() == request.mSenderID.GetID())
                return;
        mNotifiedRequests.push_back(request.mSenderID);
    }
    const CVodirNetUserProfile sender = ProfileOf(request.mSenderID);
    // The nickname comes from another player, so it is encoded before reaching the page.
    VodirNetUI::PostNotification(sender.GetAvatarFile().GetPath(), VodirNetUI::XMLEncode(request.mNickname),
                                 VodirNetUI::GetString("VodirNetUI.FriendRequestDescription"),
                                 request.mSenderID.GetID(), false);
}

void VodirNetFriendsHandler::DisplayInitialFriendRequests()
{
    // Goes through the same once-per-sender check as live requests.
    for (const VodirNetFriendRequestReceived_t& request : VodirNetFriends::GetPendingFriendRequests())
        HandleNewFriendRequest(request);
}

void VodirNetFriendsHandler::DoMessage(NBroadcastMsg code, const void* value)
{
    const NVariant* record = Record(value);
    switch (uint32_t(code))
    {
    case kVodirNetMsgFriendshipsDownloaded:
    case kVodirNetMsgNicknamesDownloaded:
        // Either download message marks friends downloaded and rebuilds the list.
        mFriendsDownloaded = true;
        UpdateFriendsListInOverlay();
        break;
    case kVodirNetMsgGetBlocks:
    case kVodirNetMsgSetBlock:
        UpdateBlocksInOverlay();
        break;
    case kVodirNetMsgFriendRequestReceived:
        if (const auto* request = record != nullptr ? record->GetValue<VodirNetFriendRequestReceived_t>() : nullptr)
            HandleNewFriendRequest(*request);
        break;
    case kVodirNetMsgChatRequest:
        if (const auto* invite = record != nullptr ? record->GetValue<VodirNetChatRequest_t>() : nullptr)
        {
            // A chat request carrying an error posts nothing.
            if (invite->mError != kKNetErr_None)
                break;
            const CVodirNetUserProfile sender = ProfileOf(invite->mUserID);
            // The channel id goes as the numeric argument, the same value the accept-chat property
            // later sends back.
            VodirNetUI::PostNotification(sender.GetAvatarFile().GetPath(), VodirNetUI::XMLEncode(invite->mNickname),
                                         VodirNetUI::GetString("VodirNetUI.ChatInviteDescription"),
                                         invite->mChannelID.GetID(), false);
        }
        break;
    case kVodirNetMsgProfileStateChange:
        if (const auto* change = record != nullptr ? record->GetValue<VodirNetProfileStateChange_t>() : nullptr)
        {
            // A friendship change rebuilds the whole list; any other kind patches one profile,
            // with the kind passed as the change code.
            if (change->mKind == kVodirNetProfileFriendship)
                UpdateFriendsListInOverlay();
            else
                UpdateFriendInfo(ProfileOf(change->mUserID), change->mKind);
        }
        break;
    default:
        break;
    }
}

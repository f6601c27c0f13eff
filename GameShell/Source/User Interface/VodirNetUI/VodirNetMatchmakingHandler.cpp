/*
 * Keeps the overlay's lobby-invite state for the page. The page sets the lobby to invite into,
 * names friends to invite, and answers received invites by key, while GetValue reports the invite
 * dialog's flags. Received invites arrive through DoMessage, are stored in mInvites under rising
 * keys, and are announced as notifications carrying that key, which the page later sends back.
 * Invite results return through a callback bound to a weak copy of mSelf. mLock guards the lobby,
 * invites and dialog state, and it is released before calls into matchmaking or the overlay.
 */
#include "User Interface/VodirNetUI/VodirNetMatchmakingHandler.h"

#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "WebView/JSPropertyManager.h"

#include "Friends/VodirNetFriends.h"
#include "Matchmaking/VodirNetMatchmaking.h"

// mSelf points back at this handler, so asynchronous callbacks can hold a weak_ptr to it and check
// whether the handler still exists.
VodirNetMatchmakingHandler::VodirNetMatchmakingHandler() : mSelf(std::make_shared<VodirNetMatchmakingHandler*>(this))
{
}

VodirNetMatchmakingHandler::~VodirNetMatchmakingHandler()
{
    // Leaves the broadcasters first, then nulls the shared pointer, so a pending invite callback
    // that still holds a weak copy finds nullptr and does nothing.
    RemoveFromBroadcasters();
    *mSelf = nullptr;
}

void VodirNetMatchmakingHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    PropertyRegistry& registry = manager->GetRegistry();
    registry.RegisterHandlerForProperty(kPropertyInviteFriendToLobby, kIntPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyNewLobbyId, kIntPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyAcceptLobbyInvite, kIntPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyRejectLobbyInvite, kIntPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyInviteFriendsDialog, kBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyInviteFriendsDialogError, kBoolPropertyType, this);
}

void VodirNetMatchmakingHandler::LoadSettings()
{
    VodirNetMatchmaking::AddLobbyListener(this);
}

void VodirNetMatchmakingHandler::SaveSettings()
{
    VodirNetMatchmaking::RemoveLobbyListener(this);
}

void VodirNetMatchmakingHandler::Push(const NString& name)
{
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

size_t VodirNetMatchmakingHandler::GetInviteCount()
{
    std::lock_guard hold(mLock);
    return mInvites.size();
}

NArray VodirNetMatchmakingHandler::GetValue(NString name)
{
    std::lock_guard hold(mLock);
    // State 0 and state 3 both show the dialog, and only state 3 also raises the error flag. Every
    // other state, including the 4 set on close, reads as hidden.
    if (name == kPropertyInviteFriendsDialog)
        return NArray{mDialogState == 0 || mDialogState == 3};
    if (name == kPropertyInviteFriendsDialogError)
        return NArray{mDialogState == 3};
    // These properties are commands sent from the page, so reading them always gives 0.
    if (name == kPropertyInviteFriendToLobby || name == kPropertyNewLobbyId || name == kPropertyAcceptLobbyInvite ||
        name == kPropertyRejectLobbyInvite)
        return NArray{int64_t(0)};
    return NArray();
}

void VodirNetMatchmakingHandler::SetValue(NString name, NArray value)
{
    if (name == kPropertyInviteFriendToLobby)
    {
        // The lobby is copied under the lock so that the matchmaking call below runs without
        // holding mLock.
        CVodirNetLobbyID lobby;
        {
            std::lock_guard hold(mLock);
            lobby = mInviteLobby;
        }
        // If the page has not sent a lobby through NewLobbyId yet, no invite is sent.
        if (!lobby.IsValid())
            return;
        CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref(kVodirNetCallbackAfterUpdate);
        VodirNetMatchmaking::InviteUserToLobby(&ref, lobby, CVodirNetUserID(value.GetValueUInt32(0)));
        // The result handler is bound only when the request produced a callback.
        if (ref.GetCallback() == nullptr)
            return;
        std::weak_ptr<VodirNetMatchmakingHandler*> self = mSelf;
        ref.Bind(
            [self](const VodirNetCallSucceeded_t& result)
            {
                const auto alive = self.lock();
                if (alive != nullptr && *alive != nullptr)
                    (*alive)->InviteToLobbyCallback(result);
            });
    }
    else if (name == kPropertyNewLobbyId)
    {
        std::lock_guard hold(mLock);
        mInviteLobby = CVodirNetLobbyID(value.GetValueUInt32(0));
        // Setting a new lobby opens the dialog in state 0, with no error.
        mDialogState = 0;
    }
    else if (name == kPropertyInviteFriendsDialog)
    {
        // Only a close (false) is acted on. An open sent from the page is ignored.
        if (value.GetValueBool(0))
            return;
        bool wasOpen = false;
        {
            std::lock_guard hold(mLock);
            wasOpen = mDialogState != 4;
            mDialogState = 4;
        }
        // The overlay is hidden only when the dialog was not already in state 4, so a repeated
        // close hides nothing.
        if (wasOpen)
            VodirNetUI::HideOverlay();
    }
    else if (name == kPropertyAcceptLobbyInvite || name == kPropertyRejectLobbyInvite)
    {
        VodirNetLobbyInviteReceived_t invite;
        {
            std::lock_guard hold(mLock);
            const auto found = mInvites.find(value.GetValueUInt64(0));
            // The invite is erased before it is answered, so a key that is sent twice finds
            // nothing the second time. Entries whose mInviteID is 0 are never answered.
            if (found == mInvites.end() || found->second.mInviteID == 0)
                return;
            invite = found->second;
            mInvites.erase(found);
        }
        if (name == kPropertyAcceptLobbyInvite)
        {
            VodirNetMatchmaking::AcceptLobbyInvite(invite);
            VodirNetUI::HideOverlay();
        }
        else
            VodirNetMatchmaking::RejectLobbyInvite(invite);
    }
}

void VodirNetMatchmakingHandler::InviteToLobbyCallback(const VodirNetCallSucceeded_t& result)
{
    {
        std::lock_guard hold(mLock);
        // If the dialog was closed while the invite was in flight, nothing is pushed. A failed
        // result switches to the error state 3, and a success keeps the current state but still
        // pushes both flags.
        if (mDialogState == 4)
            return;
        if (result.mError != kKNetErr_None)
            mDialogState = 3;
    }
    Push(kPropertyInviteFriendsDialog);
    Push(kPropertyInviteFriendsDialogError);
}

void VodirNetMatchmakingHandler::DoMessage(NBroadcastMsg code, const void* value)
{
    if (uint32_t(code) != kVodirNetMsgLobbyInviteReceived || value == nullptr)
        return;
    const auto* invite = static_cast<const NVariant*>(value)->GetValue<VodirNetLobbyInviteReceived_t>();
    if (invite == nullptr)
        return;
    uint64_t key = 0;
    {
        std::lock_guard hold(mLock);
        // Keys start at 1, since the counter is pre-incremented from 0: the first invite gets key
        // 1 and the second gets key 2. The invite is stored before the profile lookup, so it stays
        // answerable by key even when no notification is posted.
        key = ++mInviteCount;
        mInvites[key] = *invite;
    }
    CVodirNetUserProfile profile;
    if (!VodirNetFriends::GetProfile(invite->mSenderID, &profile))
        return;
    const NString text = NString::Format("%@ <br/> <b>%s</b>", VodirNetUI::GetString("VodirNetUI.HasInvitedYouToPlay"),
                                         VodirNetUI::XMLEncode(VodirNetUI::GetGameText("pnam")));
    VodirNetUI::PostNotification(profile.GetAvatarFile().GetPath(), VodirNetUI::XMLEncode(profile.mNickname), text,
                                 key, false);
}

/*
 * Runs the overlay's one-to-one chats between the chat service and the page. DoMessage turns chat
 * events into lines queued per peer, opening a chat on a peer's first message. GetValue gives the
 * page the queued lines and clears them, along with the current chat and the last error. SetValue
 * takes the page's start, leave, send and visibility requests. Push is called only after mLock is
 * released. A shared pointer to this object, nulled in the destructor, lets send callbacks find
 * out whether the handler still exists.
 */
#include "User Interface/VodirNetUI/VodirNetChatHandler.h"

#include "User Interface/VodirNetUI/VodirNetUIProperties.h"

#include "WebView/JSPropertyManager.h"

#include "Chat/VodirNetChat.h"
#include "Friends/VodirNetFriends.h"
#include "User/VodirNetUser.h"

// mSelf owns a pointer to this handler; callbacks hold weak references to it.
VodirNetChatHandler::VodirNetChatHandler() : mSelf(std::make_shared<VodirNetChatHandler*>(this)) {}

VodirNetChatHandler::~VodirNetChatHandler()
{
    RemoveFromBroadcasters();
    *mSelf = nullptr;
}

void VodirNetChatHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    using namespace JSInterface;
    PropertyRegistry& registry = manager->GetRegistry();
    registry.RegisterHandlerForProperty(kPropertyChatVisibility, kBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyJoinChat, kIntStringStringBoolBoolPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyLeaveChat, kIntPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyUpdateUsersList, kShortenedFriendsListPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertySendMessage, kIntStringPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyMessagesReceived, kChatMessageArrayPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyStartChat, kIntPropertyType, this);
    registry.RegisterHandlerForProperty(kPropertyChatErrorMessage, kIntStringPropertyType, this);
}

void VodirNetChatHandler::LoadSettings()
{
    VodirNetChat::AddChatListener(this);
}

void VodirNetChatHandler::SaveSettings()
{
    VodirNetChat::RemoveChatListener(this);
}

void VodirNetChatHandler::Push(const NString& name)
{
    if (mManager != nullptr)
        mManager->PushPropertyToJS(name);
}

NArray VodirNetChatHandler::GetValue(NString name)
{
    if (name == kPropertyChatVisibility)
    {
        std::lock_guard hold(mLock);
        return NArray{mVisible};
    }
    if (name == kPropertyJoinChat)
    {
        CVodirNetUserID user;
        {
            std::lock_guard hold(mLock);
            user = mCurrentChat;
        }
        CVodirNetUserProfile profile;
        // Fetched outside the lock. When the profile is unknown, an empty one is sent and a
        // download requested, so nickname and avatar may be blank on this read.
        if (!VodirNetFriends::GetProfile(user, &profile))
        {
            profile = CVodirNetUserProfile();
            VodirNetFriends::RequestProfileDownload(user);
        }
        std::lock_guard hold(mLock);
        // Reading resets the flag, so only the first read after NewChat reports a locally opened
        // chat.
        const bool local = mOpenedLocally;
        mOpenedLocally = false;
        return NArray{int64_t(user.GetID()), profile.mNickname, profile.GetAvatarFile().GetPath(), false, local};
    }
    // Action properties only carry writes from the page; reads return placeholders.
    if (name == kPropertyLeaveChat || name == kPropertyStartChat)
        return NArray{int64_t(0)};
    if (name == kPropertyUpdateUsersList)
        return NArray{int64_t(0), NArray()};
    if (name == kPropertySendMessage)
        return NArray{int64_t(0), NString()};
    if (name == kPropertyMessagesReceived)
    {
        NArray lines;
        std::lock_guard hold(mLock);
        // Drains every queue; each line carries the peer id, sender, text and status flag. Emptied
        // chats stay open.
        for (auto& [user, queue] : mChats)
        {
            for (const ChatMessage& line : queue)
                lines.AppendValue(NArray{int64_t(user), line.mSender, line.mText, line.mIsStatus});
            queue.clear();
        }
        return NArray{lines};
    }
    if (name == kPropertyChatErrorMessage)
    {
        std::lock_guard hold(mLock);
        return NArray{int64_t(mErrorUser.GetID()), mErrorText};
    }
    return NArray();
}

void VodirNetChatHandler::SetValue(NString name, NArray value)
{
    if (name == kPropertyChatVisibility)
    {
        std::lock_guard hold(mLock);
        // Recorded without a push, since the page set it.
        mVisible = value.GetValueBool(0);
    }
    else if (name == kPropertyStartChat)
        NewChat(CVodirNetUserID(value.GetValueUInt32(0)), true);
    else if (name == kPropertyLeaveChat)
    {
        {
            std::lock_guard hold(mLock);
            // Closing the last open chat also hides the chat; closing one of several returns
            // without a push. Erasing an id that is not open still hides the chat when none
            // remain.
            mChats.erase(value.GetValueUInt32(0));
            if (!mChats.empty())
                return;
            mVisible = false;
        }
        Push(kPropertyChatVisibility);
    }
    else if (name == kPropertySendMessage)
    {
        CVodirNetCallbackRef<VodirNetCallSucceeded_t> ref(kVodirNetCallbackAfterUpdate);
        VodirNetChat::SendMessageToUser(&ref, CVodirNetUserID(value.GetValueUInt32(0)), value.GetValueString(1));
        // With no callback in the ref there is nothing to bind, so no error can be reported for
        // this send.
        if (ref.GetCallback() == nullptr)
            return;
        std::weak_ptr<VodirNetChatHandler*> self = mSelf;
        // Reports only a failed send, and only while the handler exists. The lambda does not
        // capture the recipient, so the error carries an empty user id.
        ref.Bind(
            [self](const VodirNetCallSucceeded_t& result)
            {
                const auto alive = self.lock();
                if (alive != nullptr && *alive != nullptr && result.mError != kKNetErr_None)
                    (*alive)->OnChatError(CVodirNetUserID(), result.mError);
            });
    }
}

// Opens an empty queue for the user and makes it current, unless a chat with that user is already
// open, in which case nothing changes, mCurrentChat included. The join property is pushed for each
// new chat; visibility only when the chat was hidden.
void VodirNetChatHandler::NewChat(CVodirNetUserID user, bool openedLocally)
{
    bool show = false;
    {
        std::lock_guard hold(mLock);
        if (mChats.count(user.GetID()) != 0)
            return;
        mChats[user.GetID()];
        mCurrentChat = user;
        mOpenedLocally = openedLocally;
        show = !mVisible;
        mVisible = true;
    }
    Push(kPropertyJoinChat);
    if (show)
        Push(kPropertyChatVisibility);
}

void VodirNetChatHandler::OnChatError(CVodirNetUserID user, VodirNetErr error)
{
    // Time-out and too-many-messages get their own text; any other error falls back to the server
    // error text. Only the latest error is kept.
    const char* key = error == kKNetErr_TimeOut            ? "VodirNetUI.ChatErrorTimeout"
                      : error == kKNetErr_TooManyMessages ? "VodirNetUI.ChatErrorTooManyMessages"
                                                          : "VodirNetUI.ChatErrorServerError";
    {
        std::lock_guard hold(mLock);
        mErrorUser = user;
        mErrorText = VodirNetUI::GetString(key);
    }
    Push(kPropertyChatErrorMessage);
}

void VodirNetChatHandler::DoMessage(NBroadcastMsg code, const void* value)
{
    const NVariant* record = static_cast<const NVariant*>(value);
    // Every event needs an NVariant payload; a null one is ignored.
    if (record == nullptr)
        return;
    if (uint32_t(code) == kVodirNetMsgChatMessage)
    {
        const auto* line = record->GetValue<VodirNetChatMessageReceived_t>();
        if (line == nullptr)
            return;
        if (line->mError != kKNetErr_None)
        {
            OnChatError(line->mUserID, line->mError);
            return;
        }
        // A message from the local user opens no chat and queues no line, but the messages
        // property is still pushed.
        if (line->mUserID.GetID() != VodirNetUser::GetID().GetID())
        {
            // NewChat returns early for an open chat, so the line joins the existing queue either
            // way.
            NewChat(line->mUserID, false);
            {
                std::lock_guard hold(mLock);
                mChats[line->mUserID.GetID()].push_back({line->mNickname, line->mMessage, false});
            }
            // A notification only when the overlay is hidden; otherwise the page shows the line
            // itself.
            if (!VodirNetUI::IsOverlayVisible())
            {
                CVodirNetUserProfile profile;
                const bool known = VodirNetFriends::GetProfile(line->mUserID, &profile);
                // Other players' words go into the page's HTML as text.
                VodirNetUI::PostNotification(known ? profile.GetAvatarFile().GetPath() : NString(),
                                             VodirNetUI::XMLEncode(line->mNickname),
                                             VodirNetUI::XMLEncode(line->mMessage), 0, true);
            }
        }
        Push(kPropertyMessagesReceived);
        return;
    }
    if (uint32_t(code) == kVodirNetMsgChatUserJoined || uint32_t(code) == kVodirNetMsgChatUserLeft)
    {
        const VodirNetChatUserChange_t* change = nullptr;
        if (uint32_t(code) == kVodirNetMsgChatUserJoined)
            change = record->GetValue<VodirNetChatUserJoined_t>();
        else
            change = record->GetValue<VodirNetChatUserLeft_t>();
        if (change == nullptr)
            return;
        const NString text = VodirNetUI::GetString(
            uint32_t(code) == kVodirNetMsgChatUserJoined ? "VodirNetUI.HasJoinedChat" : "VodirNetUI.HasLeftChat");
        {
            std::lock_guard hold(mLock);
            // Join and leave notices go only to chats already open; for other users nothing is
            // queued, but the property is still pushed.
            auto chat = mChats.find(change->mUserID.GetID());
            if (chat != mChats.end())
                chat->second.push_back({change->mNickname, text, true});
        }
        Push(kPropertyMessagesReceived);
    }
}

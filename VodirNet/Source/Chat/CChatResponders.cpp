/*
 * HTTP requests of the chat module: joining a channel in one of three ways, leaving a channel and
 * posting a message. The participant and group requests here have only their constructors, a parse
 * helper and an OnSuccess. Each starter returns null when the request is busy or has no HTTP
 * client. Otherwise it fills the address slots or a form body, runs the request on the given
 * service and returns the request's callback. The join responder remembers the lobby or user the
 * join was for. It copies that id into the result on success and on failure, so the chat service
 * can match the channel and clear its pending entry.
 */
#include "Chat/CChatResponders.h"

#include "Chat/ChatXML.h"
#include "User/VodirNetUser.h"

#include "Network/CClientHTTP.h"

#include <string>

// Joins.

CJoinChannelResponder::CJoinChannelResponder()
    : CVodirNetHttpResponder<ChannelJoined_t>("/channels.xml", kModuleURLChat, kHTTPMethodPOST, true)
{
}

CJoinChannelResponder::~CJoinChannelResponder()
{
    Shutdown();
}

CVodirNetCallback<ChannelJoined_t>* CJoinChannelResponder::Start(CVodirNetService* service, NDictionary form)
{
    // Shared by all three joins. It adds the joining user and the join flag to the form, then
    // encodes the form as the POST body.
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    form.SetValue("joining_user_id", VodirNetUser::GetID().ToString());
    form.SetValue("join", NString("true"));
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(form));
    SetContentKind(0);
    Run(service);
    return GetCallback();
}

CVodirNetCallback<ChannelJoined_t>* CJoinChannelResponder::JoinLobbyChat(CVodirNetService* service,
                                                                         CVodirNetLobbyID lobby,
                                                                         const NString& gameCode)
{
    // Checked before the ids are overwritten, so a join that is still running keeps the ids
    // CopyIDs will report.
    if (IsBusy())
        return nullptr;
    mGroup = CVodirNetChatGroupID();
    mUser = CVodirNetUserID();
    mLobby = lobby;
    NDictionary form;
    form.SetValue("lobby_game", gameCode);
    form.SetValue("lobby_id", lobby.ToString());
    return Start(service, form);
}

CVodirNetCallback<ChannelJoined_t>* CJoinChannelResponder::RequestUserChat(CVodirNetService* service,
                                                                           const std::vector<CVodirNetUserID>& users)
{
    if (IsBusy())
        return nullptr;
    mGroup = CVodirNetChatGroupID();
    mLobby = CVodirNetLobbyID();
    // Only a one-to-one chat is tied to a user. With several users or none, all three ids are
    // empty and the result names no owner.
    mUser = users.size() == 1 ? users.front() : CVodirNetUserID();
    NDictionary form;
    // One value per key: the last user stands.
    for (const CVodirNetUserID& user : users)
        form.SetValue("invite_user_id", user.ToString());
    return Start(service, form);
}

CVodirNetCallback<ChannelJoined_t>* CJoinChannelResponder::JoinUserChat(CVodirNetService* service,
                                                                        CVodirNetChatChannelID channel,
                                                                        CVodirNetUserID inviter)
{
    if (IsBusy())
        return nullptr;
    mGroup = CVodirNetChatGroupID();
    // The inviter becomes the user id of the result, which is the key the chat service files the
    // channel under.
    mUser = inviter;
    NDictionary form;
    form.SetValue("channel_id", channel.ToString());
    form.SetValue("inviting_user_id", inviter.ToString());
    return Start(service, form);
}

void CJoinChannelResponder::CopyIDs(ChannelJoined_t& result) const
{
    // At most one id is copied, in the order group, user, lobby. For example, after
    // RequestUserChat with a single user, only mUserID is set.
    if (mGroup.GetID() != 0)
        result.mGroupID = mGroup;
    else if (mUser.GetID() != 0)
        result.mUserID = mUser;
    else if (mLobby.GetID() != 0)
        result.mLobbyID = mLobby;
}

void CJoinChannelResponder::OnSuccess(const MsgHTTPComplete& reply, ChannelJoined_t& result)
{
    // By default the stream resumes from the moment of the join.
    result.mLastEvent = ChatEvent_t();
    result.mLastEvent.mDate = Now();
    const bool good = ChatXML::ParseChannelReply(reply.body, result, &mLogger);
    // Only a reply that parsed honours ListenFromStart. The date 1.0 then restarts the stream at
    // the start of the channel and discards whatever last event the reply gave.
    if (good && mListenFromStart)
    {
        result.mLastEvent = ChatEvent_t();
        result.mLastEvent.mDate = 1.0;
    }
    // A reply that arrives but can't be parsed is reported as an invalid response, not as success.
    result.mError = good ? kKNetErr_None : kKNetErr_HTTPInvalidResponse;
    CopyIDs(result);
}

// No error code is touched here. Only the ids are added, so a failed join can still be matched to
// its user or lobby.
void CJoinChannelResponder::OnGenericError(ChannelJoined_t& result)
{
    CopyIDs(result);
}

// Leave and send.

CLeaveChannelResponder::CLeaveChannelResponder()
    : CVodirNetSimpleHttpResponder("/channels/{channel_id}/participants/{user_id}", kModuleURLChat,
                                   kHTTPMethodDELETE)
{
}

CLeaveChannelResponder::~CLeaveChannelResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CLeaveChannelResponder::LeaveChannel(CVodirNetService* service,
                                                                                  CVodirNetChatChannelID channel)
{
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    // The user slot is the local user, so the DELETE removes this client from the channel's
    // participants.
    mAddress.SetUInt64("channel_id", channel.GetID());
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    // Clears the body, so the DELETE carries none.
    mClient->SetMessageBodyBuffer(NData());
    // The request dictionary comes back with the finished call. The chat service looks for this
    // key to find the leave responder and remove it.
    mRequest.SetValue("ChannelLeft", NVariant(channel));
    Run(service);
    return GetCallback();
}

CSendMessageResponder::CSendMessageResponder()
    : CVodirNetSimpleHttpResponder("/channels/{channel_id}/messages", kModuleURLChat, kHTTPMethodPOST)
{
}

CSendMessageResponder::~CSendMessageResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CSendMessageResponder::SendMessage(CVodirNetService* service,
                                                                                CVodirNetChatChannelID channel,
                                                                                const NString& text)
{
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    // Only the channel fills the address. The sender goes into the form as user_id.
    mAddress.SetUInt64("channel_id", channel.GetID());
    NDictionary form;
    form.SetValue("message", text);
    form.SetValue("user_id", VodirNetUser::GetID().ToString());
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(form));
    SetContentKind(0);
    // These keys let the chat service recognise a finished send and remove its responder.
    mRequest.SetValue("MessageSent", NVariant(text));
    mRequest.SetValue("ChannelID", NVariant(channel));
    Run(service);
    return GetCallback();
}

// Lists without requests of their own.

CDownloadParticipantsResponder::CDownloadParticipantsResponder()
    : CVodirNetHttpResponder<ChatParticipantsReceived_t>("/channels/{channel_id}/participants.xml", kModuleURLChat,
                                                         kHTTPMethodGET, true)
{
}

CDownloadParticipantsResponder::~CDownloadParticipantsResponder()
{
    Shutdown();
}

void CDownloadParticipantsResponder::parseParticipants(const NXMLNode& element,
                                                       std::vector<ChatParticipant_t>& participants)
{
    // Delegates to ChatXML so other code can read a participants element without a responder.
    ChatXML::ParseParticipants(element, participants);
}

void CDownloadParticipantsResponder::OnSuccess(const MsgHTTPComplete&, ChatParticipantsReceived_t& result)
{
    result.mError = kKNetErr_HTTPInvalidResponse;
}

CGetGroupsResponder::CGetGroupsResponder()
    : CVodirNetSimpleHttpResponder("/groups.xml", kModuleURLChat, kHTTPMethodGET)
{
}

CGetGroupsResponder::~CGetGroupsResponder()
{
    Shutdown();
}

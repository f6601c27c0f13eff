#pragma once

#include "Chat/VodirNetChatMessages.h"
#include "Http/CVodirNetHttpResponder.h"

#include "NXMLNode.h"

#include <vector>

// Joins a chat channel: a lobby's chat, a new chat with other users, or a chat another user invited us to.
class CJoinChannelResponder : public CVodirNetHttpResponder<ChannelJoined_t>
{
  public:
    CJoinChannelResponder();
    ~CJoinChannelResponder() override;

    // The next lobby join starts its stream at the beginning of the channel.
    void ListenFromStart(bool fromStart) { mListenFromStart = fromStart; }

    CVodirNetCallback<ChannelJoined_t>* JoinLobbyChat(CVodirNetService* service, CVodirNetLobbyID lobby,
                                                      const NString& gameCode);
    CVodirNetCallback<ChannelJoined_t>* RequestUserChat(CVodirNetService* service,
                                                        const std::vector<CVodirNetUserID>& users);
    CVodirNetCallback<ChannelJoined_t>* JoinUserChat(CVodirNetService* service, CVodirNetChatChannelID channel,
                                                     CVodirNetUserID inviter);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, ChannelJoined_t& result) override;
    void OnGenericError(ChannelJoined_t& result) override;

  private:
    CVodirNetCallback<ChannelJoined_t>* Start(CVodirNetService* service, NDictionary form);
    void CopyIDs(ChannelJoined_t& result) const;

    CVodirNetChatGroupID mGroup;
    CVodirNetUserID mUser;
    CVodirNetLobbyID mLobby;
    bool mListenFromStart = false;
};

// Leaves a channel; the request dictionary names it under "ChannelLeft".
class CLeaveChannelResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CLeaveChannelResponder();
    ~CLeaveChannelResponder() override;
    CVodirNetCallback<VodirNetCallSucceeded_t>* LeaveChannel(CVodirNetService* service, CVodirNetChatChannelID channel);
};

// Posts a message; the request dictionary holds "MessageSent" and "ChannelID".
class CSendMessageResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CSendMessageResponder();
    ~CSendMessageResponder() override;
    CVodirNetCallback<VodirNetCallSucceeded_t>* SendMessage(CVodirNetService* service, CVodirNetChatChannelID channel,
                                                            const NString& text);
};

// A channel's participants. No operation of this client downloads them; the list and its reader exist.
class CDownloadParticipantsResponder : public CVodirNetHttpResponder<ChatParticipantsReceived_t>
{
  public:
    CDownloadParticipantsResponder();
    ~CDownloadParticipantsResponder() override;
    static void parseParticipants(const NXMLNode& element, std::vector<ChatParticipant_t>& participants);

  protected:
    void OnSuccess(const MsgHTTPComplete&, ChatParticipantsReceived_t& result) override;
};

// The chat groups. No operation of this client downloads them; the list exists.
class CGetGroupsResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CGetGroupsResponder();
    ~CGetGroupsResponder() override;
};

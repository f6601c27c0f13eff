/*
 * Declares the HTTP responders a lobby uses: downloading its member list, fetching its
 * information, sending the local lobby information, sending one member's properties, and reporting
 * the outcome of another user's join request. Each derives from CVodirNetHttpResponder, typed on
 * the result struct it fills. A start method (Fetch, Update, Set or Accept) returns the callback
 * for that exchange. The OnSuccess, OnGenericError and OnClientError overrides write into the
 * result. CVodirNetLobby treats a null return from a start method as not started and calls it
 * again on a later Update.
 */
#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Matchmaking/VodirNetMatchmakingMessages.h"

#include <vector>

// Downloads a lobby's members.
class CLobbyUsersResponder : public CVodirNetHttpResponder<VodirNetLobbyUsers_t>
{
  public:
    CLobbyUsersResponder();
    ~CLobbyUsersResponder() override;
    // CVodirNetLobby creates this responder lazily, calls Fetch while waiting for members, and
    // later reads GetMembers when deciding which nicknames to download.
    CVodirNetCallback<VodirNetLobbyUsers_t>* Fetch(CVodirNetService* service, CVodirNetLobbyID lobby);
    // The members of the last successful download.
    std::vector<CVodirNetUserID> GetMembers() const;

  protected:
    // Fills the result passed in from the completed reply; CVodirNetLobby reads mUserIDs from that
    // result.
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLobbyUsers_t& result) override;
    void OnGenericError(VodirNetLobbyUsers_t& result) override;

  private:
    CVodirNetLobbyID mLobby;
    std::vector<CVodirNetUserID> mMembers; // guarded by the state lock
};

// Fetches a lobby's information; it stays readable here until the next successful fetch.
class CFetchLobbyResponder : public CVodirNetHttpResponder<VodirNetLobbyFetch_t>
{
  public:
    CFetchLobbyResponder();
    ~CFetchLobbyResponder() override;
    CVodirNetCallback<VodirNetLobbyFetch_t>* Fetch(CVodirNetService* service, CVodirNetLobbyID lobby);
    // Returns by value, so the caller gets its own copy; CVodirNetLobby checks the copy's lobby_id
    // against its own before merging it.
    VodirNetLobbyInfo_t GetFetchedInfo() const;

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLobbyFetch_t& result) override;
    void OnGenericError(VodirNetLobbyFetch_t& result) override;

  private:
    CVodirNetLobbyID mLobby;
    VodirNetLobbyInfo_t mFetched; // guarded by the state lock
};

// Sends the local lobby information.
class CUpdateLobbyResponder : public CVodirNetHttpResponder<VodirNetLobbyEventUpdated_t>
{
  public:
    CUpdateLobbyResponder();
    ~CUpdateLobbyResponder() override;
    // The password may be null; CVodirNetLobby passes null whenever its join password is empty.
    CVodirNetCallback<VodirNetLobbyEventUpdated_t>* Update(CVodirNetService* service, const VodirNetLobbyInfo_t& info,
                                                           const NString* password);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLobbyEventUpdated_t& result) override;
    void OnGenericError(VodirNetLobbyEventUpdated_t& result) override;

  private:
    CVodirNetLobbyID mLobby;
};

// Sends one member's properties.
class CLobbyUserPropsResponder : public CVodirNetHttpResponder<VodirNetLobbyEventUpdated_t>
{
  public:
    CLobbyUserPropsResponder();
    ~CLobbyUserPropsResponder() override;
    CVodirNetCallback<VodirNetLobbyEventUpdated_t>* Set(CVodirNetService* service, CVodirNetLobbyID lobby,
                                                        CVodirNetUserID user,
                                                        const VodirNetLobbyProperties& properties);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLobbyEventUpdated_t& result) override;
    void OnGenericError(VodirNetLobbyEventUpdated_t& result) override;

  private:
    CVodirNetLobbyID mLobby;
    CVodirNetUserID mUser;
};

// Reports how another user's join request went.
class CJoinAcceptResponder : public CVodirNetHttpResponder<AcceptClientJoin_t>
{
  public:
    // The underlying type is fixed to int32_t, matching the plain int32_t that StatusText accepts.
    enum Status_t : int32_t
    {
        kConnected = 0,
        kFailed = 1,
    };

    CJoinAcceptResponder();
    ~CJoinAcceptResponder() override;
    CVodirNetCallback<AcceptClientJoin_t>* Accept(CVodirNetService* service, CVodirNetLobbyID lobby,
                                                  CVodirNetLobbyEventID event, CVodirNetUserID user,
                                                  Status_t status);
    // Takes a plain int32_t rather than Status_t, so callers can pass values other than the two
    // listed.
    static NString StatusText(int32_t status);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, AcceptClientJoin_t& result) override;
    // Only this responder overrides OnClientError, giving client-error replies their own path
    // separately from the generic error path.
    void OnClientError(const MsgHTTPComplete& reply, AcceptClientJoin_t& result) override;
    void OnGenericError(AcceptClientJoin_t& result) override;

  private:
    CVodirNetLobbyID mLobby;
    CVodirNetLobbyEventID mEvent;
    CVodirNetUserID mUser;
};

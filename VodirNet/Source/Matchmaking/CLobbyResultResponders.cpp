/*
 * Hands lobby-create and lobby-search results to their callbacks without parsing a reply. Deliver
 * stores the data and opens the responder with OnStart, writes the result fields under mStateLock,
 * reads the callback and closes with OnEnd. While a previous exchange is still busy, Deliver
 * returns nullptr and keeps the earlier data.
 */
#include "Matchmaking/CLobbyResultResponders.h"

CCreateLobbyResponder::CCreateLobbyResponder()
    : CVodirNetHttpResponder<VodirNetLobbyCreated_t>("/games/{game}/lobbies.json", kModuleURLMatchmaking,
                                                     kHTTPMethodPOST, true)
{
}

CCreateLobbyResponder::~CCreateLobbyResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLobbyCreated_t>* CCreateLobbyResponder::Deliver(CVodirNetService* service,
                                                                          const VodirNetLobbyInfo_t& info,
                                                                          VodirNetErr result)
{
    // A busy responder rejects the call before mInfo is overwritten.
    if (IsBusy())
        return nullptr;
    mInfo = info;
    OnStart(service);
    {
        StNMutex hold(mStateLock);
        // The error is whatever the caller passes in, so a failed create is reported through the
        // same path as a successful one.
        mResult.mError = result;
        mResult.mLobbyID = info.lobby_id;
    }
    CVodirNetCallback<VodirNetLobbyCreated_t>* callback = GetCallback();
    OnEnd();
    return callback;
}

// This type reads nothing from the reply, so the HTTP success path reports the result as an
// invalid response.
void CCreateLobbyResponder::OnSuccess(const MsgHTTPComplete&, VodirNetLobbyCreated_t& result)
{
    result.mError = kKNetErr_HTTPInvalidResponse;
}

CSearchLobbyResponder::CSearchLobbyResponder()
    : CVodirNetHttpResponder<VodirNetMatchSearch_t>("/games/{game}/lobbies/search.json", kModuleURLMatchmaking,
                                                    kHTTPMethodGET, true)
{
}

CSearchLobbyResponder::~CSearchLobbyResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetMatchSearch_t>* CSearchLobbyResponder::Deliver(CVodirNetService* service,
                                                                         const std::vector<VodirNetLobbyInfo_t>& found)
{
    if (IsBusy())
        return nullptr;
    mFound = found;
    OnStart(service);
    {
        StNMutex hold(mStateLock);
        // Only the error is set: the found lobbies stay in mFound and are read through GetFound.
        mResult.mError = kKNetErr_None;
    }
    CVodirNetCallback<VodirNetMatchSearch_t>* callback = GetCallback();
    OnEnd();
    return callback;
}

void CSearchLobbyResponder::OnSuccess(const MsgHTTPComplete&, VodirNetMatchSearch_t& result)
{
    result.mError = kKNetErr_HTTPInvalidResponse;
}

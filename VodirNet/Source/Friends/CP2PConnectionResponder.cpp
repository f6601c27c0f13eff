/*
 * Sends one peer-connection action to the friendship module on the path
 * /users/{user_id}/connections/{from_id}. Connect, Reject, Update and Closed each go through
 * Start, which refuses while busy or without a client. Start then rewrites the address method,
 * path IDs and body, records the peer and action under mStateLock, and runs the request. The
 * completion handlers copy the recorded peer and action into the result, so a listener can tell
 * which action for which user ended.
 */
#include "Friends/CP2PConnectionResponder.h"

#include "User/VodirNetUser.h"

CP2PConnectionResponder::CP2PConnectionResponder()
    : CVodirNetHttpResponder<VodirNetFriendConnectionResponse_t>("/users/{user_id}/connections/{from_id}",
                                                                 kModuleURLFriendship, kHTTPMethodPUT, true)
{
}

CP2PConnectionResponder::~CP2PConnectionResponder()
{
    Shutdown();
}

// Any error other than none or already-connected is reported as failed. Example:
// kKNetErr_P2PAlreadyConnected with empty text gives status established and an empty
// additional_info.
NData CP2PConnectionResponder::MakeUpdateBody(VodirNetErr error, const NString& text)
{
    NDictionary fields;
    fields.SetValue("additional_info", NVariant(text));
    const bool established = error == kKNetErr_None || error == kKNetErr_P2PAlreadyConnected;
    fields.SetValue("status", NVariant(NString(established ? "established" : "failed")));
    return CClientHTTP::GetPostDataForDictionary(fields);
}

void CP2PConnectionResponder::SetupConnectionRequest(HTTPMethod method, CVodirNetUserID fromID,
                                                     CVodirNetUserID userID, const NData& body)
{
    // The method is part of the URI, so the address is rebuilt from its own template and module
    // before the IDs are filled in, replacing the PUT given to the constructor.
    mAddress = CVodirNetURI(mAddress.GetPathTemplate(), mAddress.GetModule(), method);
    mAddress.SetUInt64("user_id", userID.GetID());
    mAddress.SetUInt64("from_id", fromID.GetID());
    // mClient is used without a check here; Start checks it before calling.
    mClient->SetMessageBodyBuffer(body);
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CP2PConnectionResponder::Start(
    CVodirNetService* service, HTTPMethod method, CVodirNetUserID fromID, CVodirNetUserID userID, const NData& body,
    CVodirNetUserID peer, Action action)
{
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    // The peer and action are stored before Run, so the completion handlers always see the values
    // of the action that started.
    SetupConnectionRequest(method, fromID, userID, body);
    {
        StNMutex hold(mStateLock);
        mPeer = peer.GetID();
        mAction = action;
    }
    Run(service);
    return GetCallback();
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CP2PConnectionResponder::Connect(CVodirNetService* service,
                                                                                       CVodirNetUserID peer)
{
    // PUT to /users/{peer}/connections/{self}.
    auto* callback = Start(service, kHTTPMethodPUT, VodirNetUser::GetID(), peer, NData(), peer, kActionConnect);
    if (callback != nullptr)
        mLogger.WriteLine("Requesting P2P connection to user %u", peer.GetID());
    return callback;
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CP2PConnectionResponder::Reject(CVodirNetService* service,
                                                                                      CVodirNetUserID peer)
{
    // DELETE to /users/{self}/connections/{peer}.
    auto* callback = Start(service, kHTTPMethodDELETE, peer, VodirNetUser::GetID(), NData(), peer, kActionReject);
    if (callback != nullptr)
        mLogger.WriteLine("Rejecting P2P request from user %u", peer.GetID());
    return callback;
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CP2PConnectionResponder::Update(CVodirNetService* service,
                                                                                      CVodirNetUserID peer,
                                                                                      VodirNetErr error,
                                                                                      const NString& text)
{
    // POST to /users/{self}/connections/{peer}, with the form body built from the error and text.
    auto* callback = Start(service, kHTTPMethodPOST, peer, VodirNetUser::GetID(), MakeUpdateBody(error, text), peer,
                           kActionUpdate);
    if (callback != nullptr)
        mLogger.WriteLine("Cancelling P2P request to user %u", peer.GetID());
    return callback;
}

CVodirNetCallback<VodirNetFriendConnectionResponse_t>* CP2PConnectionResponder::Closed(CVodirNetService* service,
                                                                                      CVodirNetUserID peer)
{
    // DELETE to /users/{peer}/connections/{self}.
    auto* callback = Start(service, kHTTPMethodDELETE, VodirNetUser::GetID(), peer, NData(), peer, kActionClosed);
    if (callback != nullptr)
        mLogger.WriteLine("Closing P2P connection to user %u", peer.GetID());
    return callback;
}

void CP2PConnectionResponder::OnSuccess(const MsgHTTPComplete&, VodirNetFriendConnectionResponse_t& result)
{
    result.mError = kKNetErr_None;
    // Success carries no body data; only the peer and action are filled in.
    OnGenericError(result);
}

void CP2PConnectionResponder::OnClientError(const MsgHTTPComplete& reply, VodirNetFriendConnectionResponse_t& result)
{
    result.mError = CVodirNetHTTPUtil::GetError(reply);
    mLogger.WriteLine("Request failed (%u): invalid request", reply.statusCode);
    // OnGenericError does not touch mError, so the status override below keeps effect.
    OnGenericError(result);
    // 400 and 409 both mean no such connection; any other client error keeps the code GetError
    // derived from the reply.
    if (reply.statusCode == 400 || reply.statusCode == 409)
        result.mError = kKNetErr_P2PNotConnected;
}

void CP2PConnectionResponder::OnGenericError(VodirNetFriendConnectionResponse_t& result)
{
    result.mUserID = CVodirNetUserID(mPeer);
    result.mRequestKind = mAction;
}

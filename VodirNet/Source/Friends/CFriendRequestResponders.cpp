/*
 * Three responders for friendship changes that only report success. Each start method returns null
 * while busy or without an HTTP client. Otherwise it fills the path placeholders from the
 * logged-in user and the other party, runs, logs and returns the callback. Sending uses PUT and
 * maps an error body on a 4xx reply to specific codes. Answering a request POSTs a form field
 * "accept", and removing a friend uses DELETE.
 */
#include "Friends/CFriendRequestResponders.h"

#include "Friends/FriendsXML.h"
#include "User/VodirNetUser.h"

CSendFriendRequestResponder::CSendFriendRequestResponder()
    : CVodirNetSimpleHttpResponder("/requests/{sender_id}/{receiver_id}.xml", kModuleURLFriendship, kHTTPMethodPUT)
{
}

CSendFriendRequestResponder::~CSendFriendRequestResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CSendFriendRequestResponder::SendFriendRequest(CVodirNetService* service,
                                                                                          CVodirNetUserID user)
{
    // The id is turned into text, so both overloads share one path.
    return Start(service, user.ToString());
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CSendFriendRequestResponder::SendFriendRequest(CVodirNetService* service,
                                                                                          const NString& text)
{
    return Start(service, text);
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CSendFriendRequestResponder::Start(CVodirNetService* service,
                                                                              const NString& receiver)
{
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    // The XML Accept header is set on every send, before Run.
    mClient->SetHeader("Accept", "application/xml");
    mAddress.SetUInt64("sender_id", VodirNetUser::GetID().GetID());
    // Set as a string, since the receiver may be a typed name rather than a numeric id.
    mAddress.SetString("receiver_id", receiver);
    Run(service);
    mLogger.WriteLine("Sending friend request to %s", receiver.GetUTF8());
    return GetCallback();
}

VodirNetErr CSendFriendRequestResponder::ReadErrorReply(const NData& body, VodirNetErr statusError)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(body);
    const NXMLNode* root = FriendsXML::FindRoot(document.get(), "vodir-account-error");
    const NXMLNode* error = root != nullptr ? root->GetChildElement("error") : nullptr;
    // Without an "error" element under the expected root, the status-derived code stands.
    if (error == nullptr)
        return statusError;
    const NString word = error->GetElementContents();
    // Example: "cannot_friend_self" gives kKNetErr_CannotFriendSelf; an unknown word falls back to
    // statusError.
    if (word == "invalid_user")
        return kKNetErr_InvalidUser;
    if (word == "cannot_friend_self")
        return kKNetErr_CannotFriendSelf;
    if (word == "cannot_already_friends")
        return kKNetErr_AlreadyFriends;
    if (word == "inverse_request_exists")
        return kKNetErr_InverseRequestExists;
    return statusError;
}

void CSendFriendRequestResponder::OnClientError(const MsgHTTPComplete& reply, VodirNetCallSucceeded_t& result)
{
    // The status code's error is set first, so OnGenericError runs with it. The body's error word
    // then replaces it, falling back to whatever mError held after OnGenericError.
    result.mError = CVodirNetHTTPUtil::GetError(reply);
    mLogger.WriteLine("Request failed (%u): invalid request", reply.statusCode);
    OnGenericError(result);
    result.mError = ReadErrorReply(reply.body, result.mError);
}

CFriendRequestResponder::CFriendRequestResponder()
    : CVodirNetSimpleHttpResponder("/requests/{sender_id}/{receiver_id}", kModuleURLFriendship, kHTTPMethodPOST)
{
}

CFriendRequestResponder::~CFriendRequestResponder()
{
    Shutdown();
}

void CFriendRequestResponder::SetUpFriendRequestResponse(bool accept, CVodirNetUserID requester)
{
    // The body holds one form field, "accept", set to "true" or "false".
    NDictionary fields;
    fields.SetValue("accept", NVariant(NString(accept ? "true" : "false")));
    // Dereferences mClient, so callers must check it first, as Accept and Reject do.
    mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(fields));
    // The requester fills the sender slot and the logged-in user the receiver slot, the reverse of
    // sending a request.
    mAddress.SetUInt64("sender_id", requester.GetID());
    mAddress.SetUInt64("receiver_id", VodirNetUser::GetID().GetID());
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CFriendRequestResponder::Accept(CVodirNetService* service,
                                                                           CVodirNetUserID requester)
{
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    // Body and address must be in place before Run.
    SetUpFriendRequestResponse(true, requester);
    Run(service);
    mLogger.WriteLine("Accepting friend request from %s", requester.ToString().GetUTF8());
    return GetCallback();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CFriendRequestResponder::Reject(CVodirNetService* service,
                                                                           CVodirNetUserID requester)
{
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    SetUpFriendRequestResponse(false, requester);
    Run(service);
    mLogger.WriteLine("Rejecting friend request from %s", requester.ToString().GetUTF8());
    return GetCallback();
}

CRemoveFriendResponder::CRemoveFriendResponder()
    : CVodirNetSimpleHttpResponder("/friendships/{user_id}/{friend_id}/", kModuleURLFriendship, kHTTPMethodDELETE)
{
}

CRemoveFriendResponder::~CRemoveFriendResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetCallSucceeded_t>* CRemoveFriendResponder::RemoveFriend(CVodirNetService* service,
                                                                                CVodirNetUserID friendID)
{
    if (IsBusy() || mClient == nullptr)
        return nullptr;
    // The logged-in user removes friendID; both ids are set before Run.
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    mAddress.SetUInt64("friend_id", friendID.GetID());
    Run(service);
    mLogger.WriteLine("Removing friend: %s", friendID.ToString().GetUTF8());
    return GetCallback();
}

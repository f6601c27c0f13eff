/*
 * Downloads the logged-in user's incoming friend requests from the friendship module. Download
 * builds the address from the session's user id and runs the request. OnSuccess passes the reply
 * body to Parse, which turns each complete "friend-request" element into a
 * VodirNetFriendRequestReceived_t in result.mRequests.
 */
#include "Friends/CDownloadFriendRequestsResponder.h"

#include "Friends/FriendsXML.h"
#include "User/VodirNetUser.h"

CDownloadFriendRequestsResponder::CDownloadFriendRequestsResponder()
    : CVodirNetHttpResponder<FriendRequestsDownloaded_t>("/requests/{user_id}.xml", kModuleURLFriendship,
                                                         kHTTPMethodGET, true)
{
}

CDownloadFriendRequestsResponder::~CDownloadFriendRequestsResponder()
{
    Shutdown();
}

CVodirNetCallback<FriendRequestsDownloaded_t>* CDownloadFriendRequestsResponder::Download(CVodirNetService* service)
{
    // Requires a login because the user_id placeholder comes from the session.
    if (IsBusy() || !VodirNetUser::IsLoggedIn())
        return nullptr;
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    Run(service);
    return GetCallback();
}

void CDownloadFriendRequestsResponder::OnSuccess(const MsgHTTPComplete& reply, FriendRequestsDownloaded_t& result)
{
    // The receiver check uses the id logged in when the reply arrives.
    Parse(reply.body, VodirNetUser::GetID(), result);
}

void CDownloadFriendRequestsResponder::Parse(const NData& body, CVodirNetUserID self,
                                             FriendRequestsDownloaded_t& result)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(body);
    // Only a decoded document is searched. A decode failure is not logged here, but it still
    // yields the invalid-response error below.
    const NXMLNode* root = document != nullptr ? FriendsXML::FindRoot(document.get(), "list") : nullptr;
    if (document != nullptr && root == nullptr)
        mLogger.WriteLine("Couldn't find root \"list\" in XML.");
    if (root == nullptr)
    {
        // Only mError is set; mRequests keeps whatever it already held.
        result.mError = kKNetErr_HTTPInvalidResponse;
        return;
    }
    for (const auto& child : root->GetChildren())
    {
        if (!child->IsElement("friend-request"))
            continue;
        const NXMLNode* sender = child->GetChildElement("sender");
        const NXMLNode* receiver = child->GetChildElement("receiver");
        if (sender == nullptr || receiver == nullptr)
        {
            mLogger.WriteLine("Couldn't find friend request attributes in XML.");
            continue;
        }
        const uint32_t senderID = VodirNetIDConvertFromIDString(sender->GetElementAttribute("id"));
        const uint32_t receiverID = VodirNetIDConvertFromIDString(receiver->GetElementAttribute("id"));
        const NString nickname = sender->GetElementContents();
        // Example: with self 7, an entry whose receiver id is 42 is skipped. Zero ids and an empty
        // sender nickname are skipped too.
        if (senderID == 0 || receiverID == 0 || receiverID != self.GetID() || nickname.IsEmpty())
        {
            mLogger.WriteLine("Couldn't find friend request attributes in XML.");
            continue;
        }
        VodirNetFriendRequestReceived_t request;
        request.mError = kKNetErr_None;
        request.mSenderID = CVodirNetUserID(senderID);
        request.mNickname = nickname;
        // Appended without clearing first, so earlier contents of result.mRequests stay in front.
        result.mRequests.emplace_back(request);
    }
    result.mError = kKNetErr_None;
}

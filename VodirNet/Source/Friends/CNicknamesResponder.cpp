/*
 * Asks the user-accounts module by POST for the nicknames of a list of user IDs. GetNicknames
 * stores the requested IDs, builds a form body with one id value per user and runs the request.
 * OnSuccess passes the reply to Parse, which fills mPairs and the found and failed ID sets of the
 * result. mRequested is what ties the two together: every requested ID the reply does not name is
 * reported as failed. GetPairs copies the pairs under mStateLock for the owner to read once the
 * callback has fired.
 */
#include "Friends/CNicknamesResponder.h"

#include "Friends/FriendsXML.h"

CNicknamesResponder::CNicknamesResponder()
    : CVodirNetHttpResponder<VodirNetNicknamesDownloaded_t>("/nicknames", kModuleURLUserAccounts, kHTTPMethodPOST,
                                                            true)
{
}

CNicknamesResponder::~CNicknamesResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetNicknamesDownloaded_t>* CNicknamesResponder::GetNicknames(
    CVodirNetService* service, const std::vector<CVodirNetUserID>& users)
{
    {
        StNMutex hold(mStateLock);
        // Cleared first so that an empty request never exposes the pairs of an earlier reply.
        mPairs.clear();
    }
    // No users means no transfer: OnStart and OnEnd bracket an immediate success, and the callback
    // is taken between them so the caller still gets one.
    if (users.empty())
    {
        OnStart(service);
        {
            StNMutex hold(mStateLock);
            mResult.mError = kKNetErr_None;
        }
        CVodirNetCallback<VodirNetNicknamesDownloaded_t>* callback = GetCallback();
        OnEnd();
        return callback;
    }
    std::vector<NString> texts;
    for (const CVodirNetUserID& user : users)
        texts.push_back(user.ToString());
    {
        StNMutex hold(mStateLock);
        mRequested = users;
    }
    // The body is set only when a client exists; Run is called either way.
    if (mClient != nullptr)
        mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForStringList("id", texts, false));
    Run(service);
    // The ID list is logged after the request has started, through the censoring writer.
    mLogger.WriteLine("Using the following dictionary to build POST request:");
    mLogger.WriteCensoredNStringList("id", texts);
    return GetCallback();
}

std::vector<CNicknamesResponder::Pair> CNicknamesResponder::GetPairs() const
{
    StNMutex hold(mStateLock);
    return mPairs;
}

void CNicknamesResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetNicknamesDownloaded_t& result)
{
    Parse(reply.body, reply.statusCode, result);
}

void CNicknamesResponder::Parse(const NData& body, uint32_t status, VodirNetNicknamesDownloaded_t& result)
{
    mLogger.WriteLine("Received nicknames (%lu)", static_cast<unsigned long>(status));
    // Emptied per reply, so GetPairs reflects only the latest parse.
    mPairs.clear();
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(body);
    // Undecodable XML returns at once, before the requested-ID pass, so the failed set stays as it
    // was.
    if (document == nullptr)
    {
        mLogger.WriteLine("Server returned invalid XML.");
        result.mError = kKNetErr_HTTPServerError;
        return;
    }
    const NXMLNode* root = FriendsXML::FindRoot(document.get(), "nicknames");
    // A missing root is reported but does not return, so the pass below still marks every
    // requested ID as failed.
    if (root == nullptr)
    {
        mLogger.WriteLine("Couldn't find root \"nicknames\" in XML.");
        result.mError = kKNetErr_HTTPInvalidResponse;
    }
    else
    {
        result.mError = kKNetErr_None;
        for (const auto& child : root->GetChildren())
        {
            if (!child->IsElement())
                continue;
            if (!child->IsElement("nickname"))
            {
                mLogger.WriteLine("Unknown child node in XML: %s", child->GetTextValue().GetUTF8());
                continue;
            }
            const NString idText = child->GetElementAttribute("id");
            const NString nickname = child->GetElementContents();
            const CVodirNetUserID user(VodirNetIDConvertFromIDString(idText));
            // An ID text that converts to 0 goes into the failed set as user 0 and adds no pair.
            if (user.GetID() != 0)
            {
                mPairs.emplace_back(user, nickname);
                result.mFoundIDs.insert(user);
                mLogger.WriteLine("Successfully parsed nickname child node in XML: <%s, %s>", idText.GetUTF8(),
                                  nickname.GetUTF8());
            }
            else
            {
                result.mFailedIDs.insert(user);
                mLogger.WriteLine("Invalid XML nickname node <%s, %s>", idText.GetUTF8(), nickname.GetUTF8());
            }
        }
    }
    // Example: requested 5 and 7, reply names only 5, so found is {5} and failed is {7}.
    for (const CVodirNetUserID& user : mRequested)
        if (result.mFoundIDs.count(user) == 0)
            result.mFailedIDs.insert(user);
    // A well-formed reply with no valid nickname, such as an empty nicknames element, still counts
    // as a failure.
    if (result.mFoundIDs.empty() && result.mError == kKNetErr_None)
        result.mError = kKNetErr_Unknown;
}

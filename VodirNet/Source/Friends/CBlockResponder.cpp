/*
 * Two friendship-module responders. CBlocksResponder GETs a user's block list and keeps the parsed
 * ids for GetBlockedIDs. CBlockResponder blocks a user with PUT or unblocks with DELETE on the
 * same path. Each start method returns null while a request is running. Otherwise it fills the
 * address placeholders, stores any state the reply handlers need, calls Run and returns the
 * callback.
 */
#include "Friends/CBlockResponder.h"

#include "Friends/FriendsXML.h"
#include "User/VodirNetUser.h"

CBlocksResponder::CBlocksResponder()
    : CVodirNetHttpResponder<VodirNetGetBlocks_t>("/users/{user_id}/blocks.xml", kModuleURLFriendship, kHTTPMethodGET,
                                                  true)
{
}

CBlocksResponder::~CBlocksResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetGetBlocks_t>* CBlocksResponder::GetBlocks(CVodirNetService* service, CVodirNetUserID user)
{
    if (IsBusy())
        return nullptr;
    // Clears the previous ids before the new request, so GetBlockedIDs does not show an old list
    // while this one runs.
    ClearBlockedIDs();
    mAddress.SetUInt64("user_id", user.GetID());
    Run(service);
    return GetCallback();
}

std::vector<CVodirNetUserID> CBlocksResponder::GetBlockedIDs() const
{
    StNMutex hold(mStateLock);
    return mBlocked;
}

void CBlocksResponder::ClearBlockedIDs()
{
    StNMutex hold(mStateLock);
    mBlocked.clear();
}

void CBlocksResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetGetBlocks_t& result)
{
    Parse(reply.body, reply.statusCode, result);
}

void CBlocksResponder::Parse(const NData& body, uint32_t status, VodirNetGetBlocks_t& result)
{
    const std::unique_ptr<NXMLNode> document = FriendsXML::Decode(body);
    const NXMLNode* root = FriendsXML::FindRoot(document.get(), "blocks");
    mLogger.WriteLine("Received blocks (%lu)", static_cast<unsigned long>(status));
    // Cleared before the root check, so a malformed reply leaves an empty list to match the zero
    // count.
    mBlocked.clear();
    if (root == nullptr)
    {
        mLogger.WriteLine("Couldn't find root \"blocks\" in XML.");
        result.mError = kKNetErr_HTTPInvalidResponse;
        result.mCount = 0;
        return;
    }
    // Example: three children, namely a text node, an element without "blocked" and an element
    // with one, give a count of 1.
    for (const auto& child : root->GetChildren())
    {
        // Text between the entries and entries without a "blocked" element name nobody.
        const NXMLNode* blocked = child->IsElement() ? child->GetChildElement("blocked") : nullptr;
        if (blocked == nullptr)
            continue;
        mBlocked.emplace_back(VodirNetIDConvertFromIDString(blocked->GetElementAttribute("id")));
    }
    result.mError = kKNetErr_None;
    result.mCount = mBlocked.size();
}

CBlockResponder::CBlockResponder()
    : CVodirNetHttpResponder<VodirNetSetBlock_t>("/users/{user_id}/blocks/{target_id}.xml", kModuleURLFriendship,
                                                 kHTTPMethodPUT, true)
{
}

CBlockResponder::~CBlockResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetSetBlock_t>* CBlockResponder::SetBlock(CVodirNetService* service, CVodirNetUserID target,
                                                                 bool block)
{
    if (IsBusy())
        return nullptr;
    // The HTTP method is passed to the CVodirNetURI constructor, so the address is rebuilt from
    // its own template and module to switch between PUT and DELETE. This drops the earlier
    // placeholder values, which are set again below.
    const NString path = mAddress.GetPathTemplate();
    const ModuleURL_t module = mAddress.GetModule();
    mAddress = CVodirNetURI(path, module, block ? kHTTPMethodPUT : kHTTPMethodDELETE);
    // The blocking user is always the logged-in user, not a parameter.
    mAddress.SetUInt64("user_id", VodirNetUser::GetID().GetID());
    mAddress.SetUInt64("target_id", target.GetID());
    {
        // Stored before Run, because OnSuccess and OnGenericError read them to fill the result.
        StNMutex hold(mStateLock);
        mBlock = block;
        mTarget = target.GetID();
    }
    Run(service);
    return GetCallback();
}

void CBlockResponder::OnSuccess(const MsgHTTPComplete&, VodirNetSetBlock_t& result)
{
    result.mError = kKNetErr_None;
    result.mBlocked = mBlock;
    result.mUserID = CVodirNetUserID(mTarget);
}

// Only the target id is added, so the handler can tell which user the failed call was about.
void CBlockResponder::OnGenericError(VodirNetSetBlock_t& result)
{
    result.mUserID = CVodirNetUserID(mTarget);
}

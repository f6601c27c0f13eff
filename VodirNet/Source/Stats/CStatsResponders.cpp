/*
 * Two HTTP responders for one user's statistics resource: the read one sends a GET, and the write
 * one sends a POST whose JSON body is built from a value set. Download stores the user id under
 * the state lock before it starts the request, so OnSuccess and OnGenericError can both stamp that
 * id on the result. On success the reply is read into a fresh CStatistics, which is stored in the
 * trigger's request dictionary under "Result" even when reading failed. Listeners take the values
 * from there, not from the result struct. Upload puts the body on the client before it calls Run.
 */
#include "Stats/CStatsResponders.h"

#include "User/VodirNetUser.h"
#include "Util/CVodirNetJSONParser.h"

#include "NJSONEncoder.h"
#include "NNumber.h"

CReadStatsResponder::CReadStatsResponder()
    : CVodirNetHttpResponder<VodirNetStatsDownloaded_t>("/games/{game}/users/{user_id}.json", kModuleURLStats,
                                                        kHTTPMethodGET, true)
{
}

CReadStatsResponder::~CReadStatsResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetStatsDownloaded_t>* CReadStatsResponder::Download(CVodirNetService* service,
                                                                            CVodirNetUserID user)
{
    // A null return tells the caller that nothing started: the id is 0, a request is already
    // running, or ShouldReconnect(false) does not allow a retry yet.
    if (user.GetID() == 0 || IsBusy() || !ShouldReconnect(false))
        return nullptr;
    {
        // OnSuccess and OnGenericError read mUserID, so it is written under the lock before Run
        // starts the request.
        StNMutex hold(mStateLock);
        mUserID = user.GetID();
    }
    mAddress.SetUInt64("user_id", user.GetID());
    // The address persists between calls, so a "visibility" parameter left by an earlier call for
    // another user has to be removed for the logged-in user.
    if (user.GetID() != VodirNetUser::GetID().GetID())
        mAddress.AddParam("visibility", NString("public"));
    else
        mAddress.RemoveParam("visibility");
    Run(service);
    return GetCallback();
}

VodirNetErr CReadStatsResponder::ReadReply(const NData& body, CStatistics& statistics)
{
    const CVodirNetJSONParser parser(body);
    CVodirNetJSONParser stats;
    NDictionary values;
    // Both nested objects must exist. For example, {"statistics":{}} returns kKNetErr_Unknown and
    // leaves the set untouched.
    if (!parser.GetDict("statistics", stats) || !stats.GetDict("values", values))
        return kKNetErr_Unknown;
    return statistics.LoadFromDictionary(values);
}

void CReadStatsResponder::OnSuccess(const MsgHTTPComplete& reply, VodirNetStatsDownloaded_t& result)
{
    // The set starts empty, so when reading fails an empty set is still stored under "Result" next
    // to the error.
    CStatistics statistics;
    result.mError = ReadReply(reply.body, statistics);
    result.mUserID = CVodirNetUserID(mUserID);
    if (result.mError != kKNetErr_None)
        mLogger.WriteLine("Unusable statistics reply: %s", VodirNetStrErr(result.mError));
    // The request dictionary is copied out, extended and stored back. DoAuthenticatedMessage later
    // reads the set from it under "Result".
    NDictionary request = mTrigger.GetRequest();
    request.SetValue("Result", NVariant(statistics));
    mTrigger.SetRequest(request);
}

// Even a failed download reports which user it was for, so the service can end that user's
// download.
void CReadStatsResponder::OnGenericError(VodirNetStatsDownloaded_t& result)
{
    result.mUserID = CVodirNetUserID(mUserID);
}

CWriteStatsResponder::CWriteStatsResponder()
    : CVodirNetHttpResponder<VodirNetStatsUploaded_t>("/games/{game}/users/{user_id}.json", kModuleURLStats,
                                                      kHTTPMethodPOST, true)
{
    SetContentKind(1);
}

CWriteStatsResponder::~CWriteStatsResponder()
{
    Shutdown();
}

// Each value becomes number text, with floats widened to double first. For example, an integer
// "kills" of 12 yields {"statistics":{"values":{"kills":"12"}}}.
NData CWriteStatsResponder::BuildBody(const CStatistics& statistics)
{
    NDictionary values;
    for (const VodirNetStatInfo_t& info : statistics.GetAll())
    {
        const NNumber number = info.mIsInteger ? NNumber(info.mValue.mInt) : NNumber(double(info.mValue.mFloat));
        values.SetValue(info.mKey, NVariant(number.GetString()));
    }
    NDictionary inner;
    inner.SetValue("values", NVariant(values));
    NDictionary outer;
    outer.SetValue("statistics", NVariant(inner));
    const NString text = NJSONEncoder::Encode(NVariant(outer));
    return NData(text.GetUTF8Size(), text.GetUTF8());
}

CVodirNetCallback<VodirNetStatsUploaded_t>* CWriteStatsResponder::Upload(CVodirNetService* service,
                                                                         CVodirNetUserID user,
                                                                         const CStatistics& statistics)
{
    // The body goes straight onto mClient, so a missing client refuses the upload the same way a
    // busy one does.
    if (user.GetID() == 0 || statistics.IsEmpty() || IsBusy() || mClient == nullptr)
        return nullptr;
    mClient->SetMessageBodyBuffer(BuildBody(statistics));
    mAddress.SetUInt64("user_id", user.GetID());
    Run(service);
    return GetCallback();
}

void CWriteStatsResponder::OnSuccess(const MsgHTTPComplete&, VodirNetStatsUploaded_t& result)
{
    // The reply body is not read; a completed request counts as success.
    result.mError = kKNetErr_None;
    mLogger.WriteLine("Success");
}

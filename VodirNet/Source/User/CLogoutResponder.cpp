/*
 * Sends the account service a form with one token field to revoke it. The token is remembered, so
 * the finished result reports which token the request was about, on success and on error.
 */
#include "User/CLogoutResponder.h"

#include "NVariant.h"

CLogoutResponder::CLogoutResponder()
    : CVodirNetHttpResponder<VodirNetLogout_t>("/user-accounts/{version}/revoke", kModuleURLServer, kHTTPMethodPOST,
                                               false)
{
    SetSendToken(false);
}

CLogoutResponder::~CLogoutResponder()
{
    Shutdown();
}

CVodirNetCallback<VodirNetLogout_t>* CLogoutResponder::RunLogout(CVodirNetService* service, NString token)
{
    NDictionary fields;
    fields.SetValue("token", NVariant(token));
    mLogger.WriteLine("Using the following dictionary to build POST request:");
    mLogger.WriteCensoredDictionary(fields);
    if (mClient != nullptr)
        mClient->SetMessageBodyBuffer(CClientHTTP::GetPostDataForDictionary(fields));
    {
        // The token is stored under mStateLock before Run, so it is in place when the reply
        // handlers copy it into the result.
        StNMutex hold(mStateLock);
        mRevokedToken = token;
    }
    Run(service);
    return GetCallback();
}

void CLogoutResponder::OnSuccess(const MsgHTTPComplete&, VodirNetLogout_t& result)
{
    mLogger.WriteLine("Successfully logged out (200) - token revoked");
    result.mError = kKNetErr_None;
    result.mToken = mRevokedToken;
    // Cleared once copied, here on success and in OnGenericError on failure.
    mRevokedToken.Clear();
}

void CLogoutResponder::OnGenericError(VodirNetLogout_t& result)
{
    result.mToken = mRevokedToken;
    mRevokedToken.Clear();
}

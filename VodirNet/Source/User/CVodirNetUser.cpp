#include "User/CVodirNetUser.h"

#include "Analytics/CVodirAnalyticsEvent.h"

void CVodirNetUser::DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    if (code == kVodirNetMsgLogin)
    {
        const auto* login = payload.GetValue<VodirNetLogin_t>();
        if (login == nullptr)
            return;
        {
            StNMutex hold(mSessionLock);
            mToken = login->mToken;
            mRefreshToken = login->mRefreshToken;
            mTokenInvalid = login->mError != kKNetErr_None;
        }
        ForwardMessage(code, payload, request);
        QueueExternalEvent(code, payload);
        if (login->mError == kKNetErr_None)
            NotifyReconnect(true);
    }
    else if (code == kVodirNetMsgLogout)
    {
        const auto* logout = payload.GetValue<VodirNetLogout_t>();
        if (logout == nullptr)
            return;
        {
            StNMutex hold(mSessionLock);
            if (logout->mToken != mToken)
                return;
            mToken.Clear();
            mRefreshToken.Clear();
        }
        ForwardMessage(code, payload, request);
    }
}

bool CVodirNetUser::IsLoggedIn() const
{
    StNMutex hold(mSessionLock);
    return mToken.IsNotEmpty();
}

bool CVodirNetUser::IsOffline() const
{
    StNMutex hold(mSessionLock);
    return mToken.IsEmpty() && mRefreshToken.IsEmpty();
}

NString CVodirNetUser::GetToken() const
{
    StNMutex hold(mSessionLock);
    return mToken;
}

bool CVodirNetUser::IsTokenInvalid() const
{
    StNMutex hold(mSessionLock);
    return mTokenInvalid;
}

bool CVodirNetUser::IsDisconnected() const
{
    StNMutex hold(mSessionLock);
    return mDisconnected;
}

void CVodirNetUser::MarkTokenAsInvalid()
{
    StNMutex hold(mSessionLock);
    mTokenInvalid = true;
}

void CVodirNetUser::NotifyDisconnect(const NString& reason)
{
    {
        StNMutex hold(mSessionLock);
        if (mDisconnected)
            return;
        mDisconnected = true;
    }
    CVodirAnalyticsEvent event("Vodir.VodirNet.NotifyDisconnect");
    event.SetValue("reason", reason);
    event.Submit();
    VodirNetDisconnected_t record;
    record.mReason = reason;
    QueueExternalEvent(kVodirNetMsgDisconnected, NVariant(record));
}

void CVodirNetUser::NotifyReconnect(bool force)
{
    {
        StNMutex hold(mSessionLock);
        if (!mDisconnected && !force)
            return;
        mDisconnected = false;
    }
    QueueExternalEvent(kVodirNetMsgReconnected, NVariant(VodirNetReconnected_t()));
}

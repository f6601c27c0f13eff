/*
 * Sends login and logout to their handlers unconditionally; every other message reaches
 * DoAuthenticatedMessage only while VodirNetUser is online.
 */
#include "Service/CVodirNetAuthenticatedService.h"

#include "User/VodirNetUser.h"

void CVodirNetAuthenticatedService::DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request)
{
    if (code == kVodirNetMsgLogin)
    {
        // A payload of another type is dropped without calling the handler, and the message still
        // goes no further.
        if (const auto* login = payload.GetValue<VodirNetLogin_t>())
            OnLogin(*login);
        return;
    }
    if (code == kVodirNetMsgLogout)
    {
        if (const auto* logout = payload.GetValue<VodirNetLogout_t>())
            OnLogout(*logout);
        return;
    }
    if (VodirNetUser::IsOffline())
        return;
    DoAuthenticatedMessage(code, payload, request);
}

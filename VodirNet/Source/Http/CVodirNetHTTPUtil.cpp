#include "Http/CVodirNetHTTPUtil.h"

VodirNetErr CVodirNetHTTPUtil::GetErrorForStatusCode(uint32_t status)
{
    if (status < 200)
        return kKNetErr_Unknown;
    if (status < 400)
        return kKNetErr_None;
    switch (status)
    {
        case 401:
            return kKNetErr_HTTPUnauthorized;
        case 403:
            return kKNetErr_HTTPServerDeniedAccess;
        case 404:
            return kKNetErr_HTTPServerError;
        case 503:
            return kKNetErr_HTTPServiceUnavialable;
        default:
            break;
    }
    if (status < 500)
        return kKNetErr_HTTPInvalidRequest;
    if (status < 600)
        return kKNetErr_HTTPServerError;
    return kKNetErr_Unknown;
}

VodirNetErr CVodirNetHTTPUtil::GetError(const MsgHTTPComplete& reply)
{
    return GetErrorForStatusCode(reply.statusCode);
}

VodirNetErr CVodirNetHTTPUtil::GetError(const MsgHTTPStatus& status)
{
    if (status.status <= 1)
        return kKNetErr_None;
    if (status.status >= 4)
        return kKNetErr_Unknown;
    switch (status.failure)
    {
        case 1:
            return kKNetErr_Unavailable;
        case kHTTPFailureHostNotFound:
        case kHTTPFailureCannotConnect:
        case kHTTPFailureTimeout:
            return kKNetErr_TimeOut;
        case kHTTPFailureSecureChannel:
            return kKNetErr_SSLVerifyFailed;
        default:
            return kKNetErr_HTTPServerCommunicationError;
    }
}

/*
 * Turns a VodirNetErr into the text of its enumerator name, for log lines. Any value outside the
 * enum's range gets one fixed message instead of an index into the table.
 */
#include "Types/VodirNetErr.h"

const char* VodirNetStrErr(VodirNetErr error)
{
    // Indexed directly by the enum's integer value, so each entry must sit at the position equal
    // to its enumerator's value; the assert below checks only the count, not the order.
    static const char* const kNames[] = {
        "kKNetErr_None",
        "kKNetErr_Again",
        "kKNetErr_Aborted",
        "kKNetErr_BadAddress",
        "kKNetErr_Busy",
        "kKNetErr_Interrupted",
        "kKNetErr_InvalidArgument",
        "kKNetErr_InvalidDescriptor",
        "kKNetErr_OutOfMem",
        "kKNetErr_TimeOut",
        "kKNetErr_UnsupportedMethod",
        "kKNetErr_InvalidGameCode",
        "kKNetErr_Unavailable",
        "kKNetErr_UnrecognizedFormat",
        "kKNetErr_LocalFileError",
        "kKNetErr_NotFoundError",
        "kKNetErr_ConflictError",
        "kKNetErr_SSLVerifyFailed",
        "kKNetErr_InvalidLoginDetails",
        "kKNetErr_UnconfirmedAccount",
        "kKNetErr_AlreadyLoggedIn",
        "kKNetErr_InvalidLoginScope",
        "kKNetErr_OldClientVersion",
        "kKNetErr_PasswordTooShort",
        "kKNetErr_InvalidEmail",
        "kKNetErr_TooManyMessages",
        "kKNetErr_UserOffline",
        "kKNetErr_InvalidUser",
        "kKNetErr_CannotFriendSelf",
        "kKNetErr_AlreadyFriends",
        "kKNetErr_InverseRequestExists",
        "kKNetErr_HTTPInvalidRequest",
        "kKNetErr_HTTPInvalidResponse",
        "kKNetErr_HTTPServerCommunicationError",
        "kKNetErr_HTTPServerError",
        "kKNetErr_HTTPServerDeniedAccess",
        "kKNetErr_HTTPUnauthorized",
        "kKNetErr_HTTPServiceUnavialable",
        "kKNetErr_P2PAddressInUse",
        "kKNetErr_P2PConnectionRefused",
        "kKNetErr_P2PNotSocket",
        "kKNetErr_P2PUnrecognizedHash",
        "kKNetErr_P2PUnrecognizedHandshake",
        "kKNetErr_P2PSerializationFailed",
        "kKNetErr_P2PDeserializationFailed",
        "kKNetErr_P2PCastError",
        "kKNetErr_P2PAlreadyConnected",
        "kKNetErr_P2PNotConnected",
        "kKNetErr_P2PProtocolViolation",
        "kKNetErr_P2PClientOutdated",
        "kKNetErr_P2PRemoteClientOutdated",
        "kKNetErr_StorageFileTooLargeError",
        "kKNetErr_StorageQuotaExceededError",
        "kKNetErr_Unknown",
        "kKNetErr_Count",
    };
    // The extra entry is the name of kKNetErr_Count itself. Adding an enumerator without adding
    // its name here stops the build, rather than shifting every later name by one.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == kKNetErr_Count + 1);

    // Converting to int32_t lets a negative value, such as one cast from a corrupted integer, fail
    // the same check. kKNetErr_Count itself counts as in range and returns its own name.
    const int32_t value = int32_t(error);
    if (value < 0 || value > int32_t(kKNetErr_Count))
        return "Invalid VodirNetErr Enum";
    return kNames[value];
}

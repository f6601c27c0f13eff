/*
 * Checks a local and a remote handshake in a fixed order and returns the first failure. The local
 * handshake is checked in full before the remote one, and the protocol versions are compared last.
 */
#include "Network/CVodirNetHandshakeValidator.h"

#include "Core/VodirNetCore.h"

VodirNetErr CVodirNetHandshakeValidator::ValidateGameCode(const CVodirNetHandshake& handshake) const
{
    // An empty code passes here, but Validate rejects it afterwards for peer handshakes.
    // kKNetErr_InvalidGameCode is therefore kept for a code that is set but differs, or for a
    // missing config.
    if (handshake.GetGameCode().IsEmpty())
        return kKNetErr_None;
    const CVodirNetConfig* config = VodirNetCore::GetConfig();
    if (config == nullptr || !(handshake.GetGameCode() == config->mGameCode))
        return kKNetErr_InvalidGameCode;
    return kKNetErr_None;
}

VodirNetErr CVodirNetHandshakeValidator::Validate(const CVodirNetHandshake& local,
                                                  const CVodirNetHandshake& remote) const
{
    if (!local.GetUserID().IsValid())
        return kKNetErr_P2PProtocolViolation;
    if (const VodirNetErr error = ValidateGameCode(local); error != kKNetErr_None)
        return error;
    if (local.GetContextType() != kVodirNetContextPeer)
        return kKNetErr_P2PUnrecognizedHandshake;
    if (local.GetGameCode().IsEmpty() || !remote.GetUserID().IsValid())
        return kKNetErr_P2PProtocolViolation;
    if (const VodirNetErr error = ValidateGameCode(remote); error != kKNetErr_None)
        return error;
    if (remote.GetContextType() != kVodirNetContextPeer)
        return kKNetErr_P2PUnrecognizedHandshake;
    if (remote.GetGameCode().IsEmpty())
        return kKNetErr_P2PProtocolViolation;
    // The result names the older side. For example, local 2 against remote 3 gives
    // kKNetErr_P2PClientOutdated, while local 3 against remote 2 gives
    // kKNetErr_P2PRemoteClientOutdated.
    if (local.GetVersion() < remote.GetVersion())
        return kKNetErr_P2PClientOutdated;
    if (local.GetVersion() > remote.GetVersion())
        return kKNetErr_P2PRemoteClientOutdated;
    return kKNetErr_None;
}

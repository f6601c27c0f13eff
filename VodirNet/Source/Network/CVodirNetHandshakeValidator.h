#pragma once

#include "Network/CVodirNetPacket.h"
#include "Types/VodirNetErr.h"

// Decides whether a peer's handshake is acceptable against our own.
class CVodirNetHandshakeValidator
{
  public:
    VodirNetErr Validate(const CVodirNetHandshake& local, const CVodirNetHandshake& remote) const;
    // An empty game code passes; otherwise it must be the configured one.
    VodirNetErr ValidateGameCode(const CVodirNetHandshake& handshake) const;
};

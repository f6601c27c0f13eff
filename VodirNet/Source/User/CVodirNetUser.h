#pragma once

#include "Service/CVodirNetService.h"
#include "Types/VodirNetMessages.h"

#include "NMutex.h"
#include "NString.h"

// The login state of the online client: the session's tokens and whether the service can be reached. The
// request layer asks it for the bearer token and tells it about refused tokens and lost connections.
class CVodirNetUser : public CVodirNetService
{
  public:
    void Init() override {}
    void PostInit() override {}
    void PreShutdown() override {}
    void Shutdown() override {}
    // Login results take the session's tokens and go to every other service; logouts that carry the
    // session's own token end it.
    void DoMessage(unsigned int code, const NVariant& payload, const NDictionary& request) override;

    bool IsLoggedIn() const;
    bool IsOffline() const;
    NString GetToken() const;
    bool IsTokenInvalid() const;
    bool IsDisconnected() const;

    // A 401 while logged in.
    void MarkTokenAsInvalid();
    // Raises the disconnected event once until the next reconnection.
    void NotifyDisconnect(const NString& reason);
    // Raises the reconnected event when disconnected, or always when forced.
    void NotifyReconnect(bool force);

  private:
    mutable NMutex mSessionLock{kLockSpinCount};
    NString mToken;
    NString mRefreshToken;
    bool mTokenInvalid = false;
    bool mDisconnected = true;
};

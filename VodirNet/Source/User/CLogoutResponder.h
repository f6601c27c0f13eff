#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Types/VodirNetMessages.h"

#include "NString.h"

// Asks the account service to revoke one access token. The result always names the token it was about.
class CLogoutResponder : public CVodirNetHttpResponder<VodirNetLogout_t>
{
  public:
    CLogoutResponder();
    ~CLogoutResponder() override;

    // Always sends; callers check IsBusy first.
    CVodirNetCallback<VodirNetLogout_t>* RunLogout(CVodirNetService* service, NString token);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLogout_t& result) override;
    void OnGenericError(VodirNetLogout_t& result) override;

  private:
    NString mRevokedToken;
};

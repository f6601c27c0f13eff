#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Types/CVodirNetUserAddress.h"
#include "Types/VodirNetMessages.h"

// Downloads one user's avatar image into the avatar cache, revalidated by its entity tag.
class CUserAvatarResponder : public CVodirNetHttpResponder<VodirNetAvatarDownloaded_t>
{
  public:
    CUserAvatarResponder();
    ~CUserAvatarResponder() override;

    // Null while busy or for id 0.
    CVodirNetCallback<VodirNetAvatarDownloaded_t>* Download(CVodirNetService* service, const CVodirNetUserID& user);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetAvatarDownloaded_t& result) override;
    void OnGenericError(VodirNetAvatarDownloaded_t& result) override;

  private:
    uint32_t mDownloadUserID = 0;
};

// Publishes the device's network endpoints for the logged-in user.
class CHostInfoResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CHostInfoResponder();
    ~CHostInfoResponder() override;

    // Null while busy, too soon after a failure, while disconnected, or for an invalid address.
    CVodirNetCallback<VodirNetCallSucceeded_t>* UpdateInfo(CVodirNetService* service,
                                                           const CVodirNetUserAddress& address);
};

// The prepared delivery request; nothing sends it yet.
class CDeliveryResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CDeliveryResponder();
    ~CDeliveryResponder() override;
};

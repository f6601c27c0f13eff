#pragma once

#include "Http/CVodirNetHttpResponder.h"

// Subscribes the player to an item (PUT) or ends the subscription (DELETE).
class CRemoteStorageSubscriptionResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CRemoteStorageSubscriptionResponder();
    ~CRemoteStorageSubscriptionResponder() override;

    // Null while the request is busy or waiting out its retry delay.
    CVodirNetCallback<VodirNetCallSucceeded_t>* SetSubscription(CVodirNetService* service, uint64_t fileId,
                                                                bool subscribe);
};

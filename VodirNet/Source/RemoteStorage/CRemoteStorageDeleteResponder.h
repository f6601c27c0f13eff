#pragma once

#include "Http/CVodirNetHttpResponder.h"

// Deletes one item of the player's.
class CRemoteStorageDeleteResponder : public CVodirNetSimpleHttpResponder
{
  public:
    CRemoteStorageDeleteResponder();
    ~CRemoteStorageDeleteResponder() override;

    // Null while the request is busy or waiting out its retry delay.
    CVodirNetCallback<VodirNetCallSucceeded_t>* DeleteItem(CVodirNetService* service, uint64_t fileId);
};

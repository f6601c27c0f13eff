#pragma once

#include "WebView/JSPropertyManager.h"

// The property manager of the online overlay's page: it makes the overlay's screen handlers.
class VodirNetUIPropertyManager : public JSInterface::PropertyManager
{
  public:
    VodirNetUIPropertyManager() = default;
    ~VodirNetUIPropertyManager() override = default;

    void Initialise() override;
};

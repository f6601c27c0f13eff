#pragma once

#include "Game/CVodirGame.h"

#include <mutex>

// Answers the older property codes between the game object and the platform's class, and migrates old
// game properties.
class CVodirGameLegacy : public CVodirGame
{
  public:
    CVodirGameLegacy() = default;
    ~CVodirGameLegacy() override = default;

    const uint8_t* GetPropertyData(unsigned int code) const override;
    const char* GetPropertyString(unsigned int code) const override;
    int32_t GetPropertyNumber(unsigned int code) const override;

    // Fills "CompanyName", "ProductName" and "AppRegistry" from `cnam`, `pnam` and `regk` where missing.
    void MigrateProperties(CVodirGameProperties& properties);

  private:
    mutable std::once_flag mDevNameOnce;
    mutable std::string mDevName;
    mutable std::once_flag mRegistryKeyOnce;
    mutable std::string mRegistryKey;
};

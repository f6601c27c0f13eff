#pragma once

#include "NArray.h"
#include "NString.h"

namespace JSInterface
{
class PropertyManager;

// A native screen handler that owns the values of some properties. It registers its names with the
// manager's registry in Register.
class PropertyHandler
{
  public:
    virtual ~PropertyHandler() = default;
    virtual void Register(PropertyManager* manager) { mManager = manager; }
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    virtual bool NeedsRelaunch() const { return false; }
    virtual bool ValidatePlay() { return true; }
    virtual NArray GetValue(NString name) = 0;
    virtual void SetValue(NString name, NArray value) = 0;

  protected:
    PropertyManager* mManager = nullptr;
};
} // namespace JSInterface

#pragma once

#include "WebView/JSPropertyHandler.h"

// Localised strings ("localise-<key>") and substitutions ("substitute-<text>") for a page.
class LocalisationHandler : public JSInterface::PropertyHandler
{
  public:
    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override {}
    void SaveSettings() override {}
    NArray GetValue(NString name) override;
    void SetValue(NString, NArray) override {}
};

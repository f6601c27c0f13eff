#pragma once

#include "WebView/JSPropertyHandler.h"

#include "NDictionary.h"

#include <map>

// Typed style variables for a page, taken from a data dictionary the native side supplies. The page declares
// the variables it uses ("VariableStyleUsage") and reads them all as text ("VariableStyle") or one at a time
// ("VariableStyleVar_<type>-<name>"); a declared variable missing from the dictionary reads as its type's
// default.
class VariableStyleHandler : public JSInterface::PropertyHandler
{
  public:
    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override {}
    void SaveSettings() override {}
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;

    void SetStyleVariables(const NDictionary& variables) { mStyleVariables = variables; }
    void ResetStyleVariableUsage() { mStyleVariableUsage.clear(); }

  private:
    NArray GetVariable(const NString& name) const;

    NDictionary mStyleVariables;
    std::map<NString, NString> mStyleVariableUsage;
};

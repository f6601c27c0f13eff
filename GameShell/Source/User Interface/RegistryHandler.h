#pragma once

#include "WebView/JSPropertyHandler.h"

#include "NListener.h"

// Typed registry values for a page: "<type>-<root>-<key path\value name>" under HKEY_CURRENT_USER, with the
// types regFlag, regString, regDWord, regFloat and their "Chk" forms that also tell whether the value exists.
// Properties whose values the registry remaps per GPU are pushed again when the current GPU changes.
class RegistryHandler : public JSInterface::PropertyHandler, public NListener
{
  public:
    RegistryHandler() = default;
    ~RegistryHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override;
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;
    void DoMessage(NBroadcastMsg message, const void* data) override;

    static NString GetKey(const NString& root, const NString& path);
    static NString GetValueName(const NString& path);

  private:
    struct Parsed
    {
        NString type;
        NString key;
        NString value;
    };
    // False for a name with fewer than two dashes.
    static bool Parse(const NString& name, Parsed& parsed);
};

#pragma once

#include "Registry/CRegistryValue.h"

#include "NString.h"
#include "NXMLNode.h"

#include <unordered_map>

namespace Rules
{
// One registry value under HKEY_CURRENT_USER that the rules write or test: key path, value name, typed
// value and whether it is forced (written even when its rule was applied before).
class CRegistrySetting
{
  public:
    using StringMap = std::unordered_map<NString, NString>;

    CRegistrySetting() = default;
    // A "setting" element: attribute "type", children "key", "name", "value" and "force" (by presence).
    explicit CRegistrySetting(const NXMLNode* element);
    // A "value" element of a "regkey": attributes "type", "name" and "force" ("true" in any case).
    CRegistrySetting(const NXMLNode* element, const NString& key);
    // Entries "type", "key", "name", "value"; forced when the map has "force" at all.
    explicit CRegistrySetting(const StringMap& entries);

    // An empty key becomes the host's setup key. Type "string" keeps the text, "double" reads a double,
    // any other word a 32-bit integer (leading number, automatic base; no number reads 0).
    void Init(const NString& type, const NString& key, const NString& name, const NString& valueText,
              bool force);

    // The element's "value" child in the host's language, else in "en", else the first, else the
    // element's own text; then with the string substitutions applied.
    NString GetValueStringFromXML(const NXMLNode* element) const;

    // Writes the value unless the name is empty or `onlyForced` is set and the setting is not forced.
    void Set(bool onlyForced) const;

    // What the registry holds now at (key, name); false when it cannot be read.
    bool GetInteger(int& out) const;
    bool GetString(NString& out) const;
    bool Exists() const;

    const NString& GetKey() const { return mKey; }
    const NString& GetName() const { return mName; }
    const CRegistryValue& GetRegistryValue() const { return mValue; }
    bool IsForced() const { return mForce; }

    // "name: value".
    NString GetSummaryText() const;

  private:
    NString mKey;
    NString mName;
    CRegistryValue mValue;
    bool mForce = false;
};
} // namespace Rules

/*
 * Serves registry values to a page as typed properties and writes page changes back under
 * HKEY_CURRENT_USER. GetValue and SetValue parse each property name into type, key and value name,
 * strip a Chk suffix and call the matching typed accessor. Between LoadSettings and SaveSettings
 * the handler listens to the GPU broadcaster; on a GPU change, DoMessage pushes each of its
 * properties that the registry marks as remapped back to the page.
 */
#include "User Interface/RegistryHandler.h"

#include "User Interface/PGOWAnalyticsEvent.h"

#include "Core/CVodirGPU.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "WebView/JSPropertyManager.h"

#include <algorithm>

namespace
{
// Each row pairs a property prefix with its registered value type; the Chk rows add a bool telling
// whether the value exists.
const char* const kNames[][2] = {
    {"regFlag", "bool"},          {"regString", "string"},           {"regDWord", "int"},
    {"regFloat", "float"},        {"regFlagChk", "bool,bool"},       {"regStringChk", "string,bool"},
    {"regDWordChk", "int,bool"},  {"regFloatChk", "float,bool"},
};

const char kRemappedValues[] = "AutoValueRemap\\GPURemap\\values";
const char kRemappedKeys[] = "AutoValueRemap\\GPURemap\\keys";

// The plain type of a Chk variant, and whether it is one.
std::string BaseType(const NString& type, bool& checked)
{
    std::string base = type.GetStdString();
    // The size test stops a bare "Chk" from being stripped to an empty type. Example:
    // "regFloatChk" gives "regFloat" with checked true.
    checked = base.size() > 3 && base.ends_with("Chk");
    if (checked)
        base.resize(base.size() - 3);
    return base;
}
} // namespace

RegistryHandler::~RegistryHandler()
{
    // The listener is registered only while IsListening is true, so it is removed only then.
    if (IsListening())
        CVodirGPU::sBroadcaster.RemoveListener(this);
}

void RegistryHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    for (const auto& entry : kNames)
        manager->GetRegistry().RegisterHandlerForProperty(entry[0], entry[1], this);
}

void RegistryHandler::LoadSettings()
{
    if (!IsListening())
        CVodirGPU::sBroadcaster.AddListener(this);
}

void RegistryHandler::SaveSettings()
{
    if (IsListening())
        CVodirGPU::sBroadcaster.RemoveListener(this);
}

NString RegistryHandler::GetKey(const NString& root, const NString& path)
{
    std::string key;
    // An unknown root leaves the base key empty, and the key then holds only the path's own
    // folders.
    if (root == "D3DConfig")
        key = "Software\\Transvane\\Direct3D\\Config";
    else if (root == "DDrawConfig")
        key = "Software\\Transvane\\DirectDraw\\Config";
    else if (root == "BrixwinConfig")
        key = "Software\\Brixwin\\Config";
    else if (root == "appRegKey")
        key = Brixwin::GetBrixAppRegistryKey().GetStdString();
    const std::string& text = path.GetStdString();
    // Example: root "D3DConfig" and path "Display\Width" give the key
    // "Software\Transvane\Direct3D\Config\Display" and the value name "Width"; a path without a
    // backslash adds nothing to the key.
    const size_t slash = text.rfind('\\');
    if (slash != std::string::npos)
    {
        if (!key.empty())
            key += '\\';
        key += text.substr(0, slash);
    }
    return NString(key);
}

NString RegistryHandler::GetValueName(const NString& path)
{
    const std::string& text = path.GetStdString();
    const size_t slash = text.rfind('\\');
    return slash == std::string::npos ? path : NString(text.substr(slash + 1));
}

bool RegistryHandler::Parse(const NString& name, Parsed& parsed)
{
    const std::string& text = name.GetStdString();
    const size_t first = text.find('-');
    if (first == std::string::npos)
        return false;
    const size_t second = text.find('-', first + 1);
    if (second == std::string::npos)
        return false;
    // The root lies between the first two dashes and so can never hold a dash, while the path
    // keeps every later dash. Example: "regDWord-D3DConfig-Display\Width" gives type "regDWord",
    // root "D3DConfig" and path "Display\Width".
    const NString root(text.substr(first + 1, second - first - 1));
    const NString path(text.substr(second + 1));
    parsed.type = NString(text.substr(0, first));
    parsed.key = GetKey(root, path);
    parsed.value = GetValueName(path);
    return true;
}

NArray RegistryHandler::GetValue(NString name)
{
    Parsed parsed;
    if (!Parse(name, parsed))
        return NArray();
    bool checked = false;
    const std::string type = BaseType(parsed.type, checked);
    // The result is [value] or, for a Chk type, [value, exists]; an unknown type gives an empty
    // array.
    NArray result;
    if (type == "regFlag")
        result.AppendValue(GetBrixRegistryBoolean(parsed.key, parsed.value, HKEY_CURRENT_USER));
    else if (type == "regString")
        result.AppendValue(GetBrixRegistryString(parsed.key, parsed.value, HKEY_CURRENT_USER));
    else if (type == "regDWord")
        result.AppendValue(int64_t(GetBrixRegistryInt32(parsed.key, parsed.value, HKEY_CURRENT_USER)));
    else if (type == "regFloat")
        result.AppendValue(GetBrixRegistryFloat64(parsed.key, parsed.value, HKEY_CURRENT_USER));
    else
        return NArray();
    if (checked)
        result.AppendValue(Brixwin::HasBrixRegistryValue(parsed.key, parsed.value, HKEY_CURRENT_USER));
    return result;
}

void RegistryHandler::SetValue(NString name, NArray value)
{
    // The click is counted before parsing, so malformed names are passed to AddClick too.
    PGOWAnalyticsEvent::AddClick(name);
    Parsed parsed;
    if (!Parse(name, parsed))
        return;
    bool checked = false;
    const std::string type = BaseType(parsed.type, checked);
    if (type == "regFlag")
        SetBrixRegistryBoolean(parsed.key, parsed.value, value.GetValueBool(0), HKEY_CURRENT_USER);
    else if (type == "regString")
        SetBrixRegistryString(parsed.key, parsed.value, value.GetValueString(0), HKEY_CURRENT_USER);
    else if (type == "regDWord")
        SetBrixRegistryInt32(parsed.key, parsed.value, value.GetValueInt32(0), HKEY_CURRENT_USER);
    else if (type == "regFloat")
        SetBrixRegistryFloat64(parsed.key, parsed.value, value.GetValueFloat64(0), HKEY_CURRENT_USER);
    else
        return;
    // For a Chk type, a false second element deletes the value right after it was written, which
    // lets the page unset a value as well as set it.
    if (checked && !value.GetValueBool(1))
        Brixwin::DeleteBrixRegistryValue(parsed.key, parsed.value, HKEY_CURRENT_USER);
}

void RegistryHandler::DoMessage(NBroadcastMsg message, const void*)
{
    if (message != kVodirGPUMsgCurrentChanged || mManager == nullptr)
        return;
    // Names are collected first and deduplicated, because the registry can visit one name more
    // than once; only properties served by this handler are kept.
    std::vector<NString> names;
    mManager->GetRegistry().ForEachProperty(
        [&](JSInterface::PropertyRegistry& registry, const NString& name)
        {
            NString type = JSInterface::kTypePatternAny;
            if (registry.RequestHandlerForProperty(name, type) == this &&
                std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        });
    for (const NString& name : names)
    {
        Parsed parsed;
        if (!Parse(name, parsed))
            continue;
        std::string keyPath = parsed.key.GetStdString();
        if (!keyPath.ends_with('\\'))
            keyPath += '\\';
        // A property counts as remapped when kRemappedValues holds a value named by its full key
        // path plus value name, or when kRemappedKeys holds any leading part of the key path.
        // Example: key "A\B" with value "W" checks value "A\B\W", then keys "A" and "A\B".
        bool remapped =
            Brixwin::HasBrixRegistryValue(kRemappedValues, NString(keyPath) + parsed.value, HKEY_CURRENT_USER);
        for (size_t slash = keyPath.find('\\'); !remapped && slash != std::string::npos;
             slash = keyPath.find('\\', slash + 1))
            remapped = Brixwin::HasBrixRegistryValue(kRemappedKeys, NString(keyPath.substr(0, slash)),
                                                     HKEY_CURRENT_USER);
        // Only remapped properties are pushed, so the page reads just those again.
        if (remapped)
            mManager->PushPropertyToJS(name);
    }
}

/*
 * Serves a page its typed style variables as script properties. The page first writes its usage
 * list of (variable, type) pairs. SetValue merges those pairs into mStyleVariableUsage and pushes
 * the aggregate property. Reads of the aggregate walk that usage map and take each value from
 * mStyleVariables, or the type's default text when the dictionary lacks it. Per-variable reads go
 * through GetVariable, which parses the type and variable out of the property name.
 */
#include "User Interface/VariableStyleHandler.h"

#include "Strings/CTextUtilities.h"
#include "WebView/JSPropertyManager.h"

#include "NNumber.h"

namespace
{
const char kStyle[] = "VariableStyle";
const char kUsage[] = "VariableStyleUsage";
const char kVariablePrefix[] = "VariableStyleVar_";

// The default text of a declared type; false for a type outside the four.
bool DefaultText(const NString& type, NString& text)
{
    // Only these four type words are known. A variable of any other type is left out of the
    // aggregate dictionary.
    if (type == "string")
        text = NString();
    else if (type == "int" || type == "float")
        text = "0";
    else if (type == "bool")
        text = "false";
    else
        return false;
    return true;
}
} // namespace

void VariableStyleHandler::Register(JSInterface::PropertyManager* manager)
{
    PropertyHandler::Register(manager);
    JSInterface::PropertyRegistry& registry = manager->GetRegistry();
    registry.RegisterHandlerForProperty(kStyle, "dict<string>", this);
    registry.RegisterHandlerForProperty(kUsage, "array<string,string>", this);
    registry.RegisterHandlerForProperty("VariableStyleVar_string", "string", this);
    registry.RegisterHandlerForProperty("VariableStyleVar_float", "float", this);
    registry.RegisterHandlerForProperty("VariableStyleVar_int", "int", this);
    registry.RegisterHandlerForProperty("VariableStyleVar_bool", "bool", this);
}

NArray VariableStyleHandler::GetValue(NString name)
{
    // Values here are the raw dictionary text, while a single string read through GetVariable is
    // XML-encoded.
    if (name == kStyle)
    {
        NDictionary values;
        // Follows the map's key order, so each declared variable appears once.
        for (const auto& [variable, type] : mStyleVariableUsage)
        {
            NString text;
            if (mStyleVariables.HasKey(variable))
                values.SetValue(variable, mStyleVariables.GetValueString(variable));
            else if (DefaultText(type, text))
                values.SetValue(variable, text);
        }
        return NArray{values};
    }
    if (name == kUsage)
    {
        NArray pairs;
        for (const auto& [variable, type] : mStyleVariableUsage)
            pairs.AppendValue(NArray{variable, type});
        return NArray{pairs};
    }
    if (name.StartsWith(kVariablePrefix))
        return GetVariable(name);
    return NArray();
}

NArray VariableStyleHandler::GetVariable(const NString& name) const
{
    const std::string& text = name.GetStdString();
    // The first '_' is always the prefix's own, because "VariableStyleVar" has no earlier
    // underscore. For "VariableStyleVar_int-padding", underscore is 16 and dash is 20, so type is
    // substr(17, 3) = "int" and variable is "padding".
    const size_t underscore = text.find('_');
    const size_t dash = text.find('-');
    // A name with no dash, or with its first dash before the prefix underscore, names no variable.
    if (underscore == std::string::npos || dash == std::string::npos || dash < underscore)
        return NArray();
    const std::string type = text.substr(underscore + 1, dash - underscore - 1);
    const NString variable(text.substr(dash + 1));
    // A missing variable reads as its type's zero value, typed rather than as text, unlike
    // DefaultText.
    if (!mStyleVariables.HasKey(variable))
    {
        if (type == "string")
            return NArray{NString()};
        if (type == "int")
            return NArray{int64_t(0)};
        if (type == "float")
            return NArray{0.0};
        if (type == "bool")
            return NArray{false};
        return NArray();
    }
    const NString value = mStyleVariables.GetValueString(variable);
    if (type == "string")
        return NArray{CTextUtilities::XMLEncodeString(value)};
    if (type == "int" || type == "float")
    {
        NNumber number;
        // Text that NNumber cannot parse gives an empty array rather than zero.
        if (!number.SetValue(value))
            return NArray();
        if (type == "int")
            return NArray{number.GetInt64()};
        return NArray{number.GetFloat64()};
    }
    if (type == "bool")
    {
        // Only the exact words "true" and "false" count. Any other text falls through to an empty
        // array.
        if (value == "true")
            return NArray{true};
        if (value == "false")
            return NArray{false};
    }
    return NArray();
}

void VariableStyleHandler::SetValue(NString name, NArray value)
{
    // Only the usage list is writable; writes to any other name are ignored.
    if (name != kUsage)
        return;
    const NArray pairs = value.GetValueArray(0);
    // Entries that are not arrays are skipped. A repeated variable keeps its last type. Earlier
    // declarations stay until ResetStyleVariableUsage.
    for (const NVariant& entry : pairs)
    {
        const NArray* pair = entry.GetValue<NArray>();
        if (pair == nullptr)
            continue;
        mStyleVariableUsage[pair->GetValueString(0)] = pair->GetValueString(1);
    }
    // The aggregate depends on the usage list, so the page is told to read it again.
    if (mManager != nullptr)
        mManager->PushPropertyToJS(kStyle);
}

#include "Game/CVodirSharedGameProperties.h"

#include "Game/CVodirGameProperties.h"

#include "Files/CFileUtilities.h"

#include "NNumber.h"
#include "NXMLEncoder.h"
#include "NXMLNode.h"

namespace
{
NString GetAttribute(const CVodirSharedGameProperties::Attributes& attributes, const char* name)
{
    const auto found = attributes.find(name);
    return found != attributes.end() ? found->second : NString();
}

// Element names are the settings' keys: only names XML can hold are written.
bool IsXMLName(const NString& name)
{
    const std::string& text = name.GetStdString();
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}
} // namespace

NDictionary& CVodirSharedGameProperties::Get()
{
    static NDictionary sProperties;
    return sProperties;
}

NFile CVodirSharedGameProperties::GetFile()
{
    const NFile folder = CFileUtilities::GetSandboxedSharedFolder();
    return folder.IsValid() ? folder.GetChild("Preferences Data") : NFile();
}

void CVodirSharedGameProperties::Read()
{
    const NFile file = GetFile();
    if (!file.IsFile())
        return;
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(file);
    const NXMLNode* preferences = document != nullptr ? document->GetChildElement("preferences") : nullptr;
    if (preferences == nullptr)
        return;
    NDictionary& properties = Get();
    for (const auto& child : preferences->GetChildren())
    {
        if (!child->IsElement())
            continue;
        const NXMLNode* first = child->GetChild(0);
        const NString text = first != nullptr ? first->GetTextValue() : NString();
        NString type = child->GetElementAttribute("type");
        if (!child->HasElementAttribute("type"))
            type = "string";
        if (type == "integer")
            properties.SetValue(child->GetTextValue(), NVariant(NNumber(text)));
        else if (type == "boolean")
            properties.SetValue(child->GetTextValue(), NVariant(NNumber(text).GetInt64() != 0));
        else
            properties.SetValue(child->GetTextValue(), NVariant(text));
    }
}

void CVodirSharedGameProperties::Write()
{
    const NDictionary& properties = Get();
    if (properties.IsEmpty())
        return;
    NXMLNode document(NXMLNodeType::Document);
    NXMLNode* root = document.AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, NString("preferences")));
    for (const NString& key : properties.GetKeys())
    {
        if (!IsXMLName(key))
            continue;
        const NVariant value = properties.GetValue(key);
        auto element = std::make_unique<NXMLNode>(NXMLNodeType::Element, key);
        NString text;
        if (value.IsType<bool>())
        {
            element->SetElementAttribute("type", "boolean");
            text = *value.GetValue<bool>() ? "1" : "0";
        }
        else if (const std::optional<NNumber> number =
                     value.IsType<NString>() ? std::nullopt : value.GetNumber())
        {
            element->SetElementAttribute("type", "integer");
            text = number->GetString();
        }
        else
        {
            element->SetElementAttribute("type", "string");
            text = value.GetString().value_or(NString());
        }
        element->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Text, text));
        root->AddChild(std::move(element));
    }
    const NString xml = NXMLEncoder::Encode(document);
    NFile(GetFile()).SetData(xml.GetData(NStringEncoding::UTF8));
}

void CVodirSharedGameProperties::SetSharedGameProperty(const Attributes& attributes)
{
    const NString name = GetAttribute(attributes, "name");
    const NString type = GetAttribute(attributes, "type");
    NString value;
    if (attributes.count("getgamesetting") != 0)
    {
        const NString setting = GetAttribute(attributes, "getgamesetting");
        if (type == "integer")
            value = NString::Format("%d", int(CVodirGameProperties::Get()->GetRegistryInt32(setting)));
        else if (type == "string")
            value = CVodirGameProperties::Get()->GetRegistryString(setting);
    }
    else
    {
        value = GetAttribute(attributes, "value");
    }
    Get().SetValue(name, NVariant(value));
}

CVodirSharedGameProperties::Attributes CVodirSharedGameProperties::GetSharedGameProperty(
    const Attributes& attributes)
{
    const NString name = GetAttribute(attributes, "name");
    const NString type = GetAttribute(attributes, "type");
    NString value;
    const NVariant stored = Get().GetValue(name);
    if (type == "integer")
    {
        int32_t number = 0;
        if (stored.IsType<bool>())
            number = *stored.GetValue<bool>() ? 1 : 0;
        else if (const std::optional<NNumber> read = stored.GetNumber())
            number = read->GetInt32();
        else if (const std::optional<NString> text = stored.GetString())
            number = NNumber(*text).GetInt32();
        value = NString::Format("%d", int(number));
    }
    else if (type == "string")
    {
        value = stored.GetString().value_or(NString());
    }
    return {{name, value}};
}

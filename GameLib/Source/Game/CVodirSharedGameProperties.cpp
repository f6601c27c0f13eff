/*
 * Holds settings shared between games in one process-wide dictionary and moves them to and from an
 * XML file with a "preferences" root, one element per key, with a "type" attribute. Read merges
 * the file into the dictionary and falls back to reading entries one by one when the whole file
 * does not parse. Write rebuilds the file from the dictionary and leaves out keys that are not XML
 * names, so what it writes can be read back. The two attribute actions store registry values or
 * literals as text and give them back as integer or string text.
 */
#include "Game/CVodirSharedGameProperties.h"

#include "Game/CVodirGameProperties.h"

#include "Files/CFileUtilities.h"

#include "NNumber.h"
#include "NXMLEncoder.h"
#include "NXMLNode.h"

namespace
{
// A missing attribute reads as empty text.
NString GetAttribute(const CVodirSharedGameProperties::Attributes& attributes, const char* name)
{
    const auto found = attributes.find(name);
    return found != attributes.end() ? found->second : NString();
}

// XML's name start characters without the colon, so namespace prefixes are never written.
bool IsNameStartChar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c)
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Element names are the settings' keys: only names XML can hold are written, or one bad key would make the
// whole file unreadable. A name must follow XML's name rules (without the namespace colon) and come back
// unchanged from the parser, whose tables of name characters are older and narrower in places.
bool IsXMLName(const NString& name)
{
    // Code points are checked, not bytes, so a multi-byte character is judged as one character.
    const std::u32string text = name.GetUTF32();
    if (text.empty() || !IsNameStartChar(text[0]))
        return false;
    for (char32_t c : text)
        if (!IsNameChar(c))
            return false;
    // A name that passes the table check is still refused when the parser cannot read "<name/>" or
    // gives back a different name.
    const std::unique_ptr<NXMLNode> parsed = NXMLEncoder::Decode("<" + name + "/>");
    const NXMLNode* element = parsed != nullptr ? parsed->GetChildElement() : nullptr;
    return element != nullptr && element->GetTextValue() == name;
}

// Stores one "preferences" entry: the element's name is the key, its "type" says how to read its text.
void ReadEntry(const NXMLNode& entry, NDictionary& properties)
{
    // Only the first child's text is read; an entry with no children reads as empty text.
    const NXMLNode* first = entry.GetChild(0);
    const NString text = first != nullptr ? first->GetTextValue() : NString();
    NString type = entry.GetElementAttribute("type");
    // A missing "type" reads as string, and so does any type other than integer or boolean, an
    // empty one included.
    if (!entry.HasElementAttribute("type"))
        type = "string";
    // The element's name is the key. A boolean is true when its text reads as a nonzero integer:
    // "2" gives true, "0" false.
    if (type == "integer")
        properties.SetValue(entry.GetTextValue(), NVariant(NNumber(text)));
    else if (type == "boolean")
        properties.SetValue(entry.GetTextValue(), NVariant(NNumber(text).GetInt64() != 0));
    else
        properties.SetValue(entry.GetTextValue(), NVariant(text));
}

// The end of the markup that starts at `at` (just past its closing '>'), quoted values passed over; npos
// when it does not end.
size_t EndOfTag(const std::string& text, size_t at)
{
    // A '>' inside a quoted value, as in a='1>2', does not end the markup.
    char quote = 0;
    for (size_t i = at + 1; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i + 1;
    }
    return std::string::npos;
}

// A file that does not parse as a whole (a bad entry written by an older version or another game, or a
// damaged end): each entry of "preferences" is read on its own and the ones that parse are kept. Entries
// hold text only, so each ends at the first end tag after its start tag.
void ReadEntriesOneByOne(const std::string& text, NDictionary& properties)
{
    // Only "<preferences" followed by '>', '/' or whitespace is taken, so "<preferencesX" is
    // passed over; 12 is the length of "<preferences".
    size_t at = text.find("<preferences");
    while (at != std::string::npos)
    {
        const char next = at + 12 < text.size() ? text[at + 12] : 0;
        if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n')
            break;
        at = text.find("<preferences", at + 1);
    }
    // A self-closing "<preferences/>" holds no entries; text[at - 2] is the character before the
    // closing '>'.
    if (at == std::string::npos || (at = EndOfTag(text, at)) == std::string::npos || text[at - 2] == '/')
        return;
    while ((at = text.find('<', at)) != std::string::npos)
    {
        size_t end = std::string::npos;
        if (text.compare(at, 2, "</") == 0)
        {
            // The end of "preferences" stops the reading; anything after it is ignored.
            if (text.compare(at, 13, "</preferences") == 0)
                return;
            end = EndOfTag(text, at); // a stray end tag of a damaged entry
        }
        else if (text.compare(at, 4, "<!--") == 0)
        {
            // A comment is passed over to just past "-->"; one that never ends stops the reading.
            end = text.find("-->", at + 4);
            end = end == std::string::npos ? end : end + 3;
        }
        else if (text.compare(at, 2, "<!") == 0 || text.compare(at, 2, "<?") == 0)
            end = EndOfTag(text, at);
        else
        {
            end = EndOfTag(text, at);
            // A start tag that is not self-closing runs to the end of the first end tag after it,
            // so "<a type='integer'>5</a>" is decoded as one piece.
            if (end != std::string::npos && text[end - 2] != '/')
            {
                const size_t close = text.find("</", end);
                end = close == std::string::npos ? std::string::npos : EndOfTag(text, close);
            }
            if (end != std::string::npos)
            {
                // Only this slice is decoded; a slice that fails is skipped and reading goes on
                // with the next markup.
                const std::unique_ptr<NXMLNode> entry = NXMLEncoder::Decode(NData(end - at, text.data() + at));
                if (const NXMLNode* element = entry != nullptr ? entry->GetChildElement() : nullptr)
                    ReadEntry(*element, properties);
            }
        }
        // Markup that never ends stops the reading, and the entries read up to then are kept.
        if (end == std::string::npos)
            return;
        at = end;
    }
}
} // namespace

NDictionary& CVodirSharedGameProperties::Get()
{
    static NDictionary sProperties;
    return sProperties;
}

NFile CVodirSharedGameProperties::GetFile()
{
    // Without a valid shared folder the file is invalid, so Read finds no file.
    const NFile folder = CFileUtilities::GetSandboxedSharedFolder();
    return folder.IsValid() ? folder.GetChild("Preferences Data") : NFile();
}

void CVodirSharedGameProperties::Read()
{
    const NFile file = GetFile();
    // The dictionary is not cleared: values in the file replace those with the same keys, and
    // other keys stay.
    if (!file.IsFile())
        return;
    const NData data = file.GetData();
    if (data.IsEmpty())
        return;
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(data);
    if (document == nullptr)
    {
        // The raw bytes go to the entry-by-entry reader, which adds to the same dictionary.
        ReadEntriesOneByOne(std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize()), Get());
        return;
    }
    // A document without a "preferences" root changes nothing.
    const NXMLNode* preferences = document->GetChildElement("preferences");
    if (preferences == nullptr)
        return;
    NDictionary& properties = Get();
    for (const auto& child : preferences->GetChildren())
    {
        if (child->IsElement())
            ReadEntry(*child, properties);
    }
}

void CVodirSharedGameProperties::Write()
{
    const NDictionary& properties = Get();
    // An empty dictionary leaves the file as it is, so clearing every setting never erases the
    // file.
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
        // A bool is checked first so that it is written as "boolean" rather than as a number, and
        // text is kept out of the number branch so that "12" stored as text reads back as text.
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
            // Any other type is written as its text, or as empty text when it has none.
            text = value.GetString().value_or(NString());
        }
        element->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Text, text));
        root->AddChild(std::move(element));
    }
    const NString xml = NXMLEncoder::Encode(document);
    // The encoded XML replaces the whole file, in UTF-8.
    NFile(GetFile()).SetData(xml.GetData(NStringEncoding::UTF8));
}

void CVodirSharedGameProperties::SetSharedGameProperty(const Attributes& attributes)
{
    const NString name = GetAttribute(attributes, "name");
    const NString type = GetAttribute(attributes, "type");
    NString value;
    // The presence of "getgamesetting", even with empty text, chooses the registry; a type other
    // than "integer" or "string" then stores empty text.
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
    // The value is always stored as text: a registry integer 7 is stored as "7".
    Get().SetValue(name, NVariant(value));
}

CVodirSharedGameProperties::Attributes CVodirSharedGameProperties::GetSharedGameProperty(
    const Attributes& attributes)
{
    const NString name = GetAttribute(attributes, "name");
    const NString type = GetAttribute(attributes, "type");
    NString value;
    const NVariant stored = Get().GetValue(name);
    // A bool gives 1 or 0, a number its int32, and text its parsed value; anything else gives 0,
    // so a missing key reads as "0".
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
    // One entry; when "name" is missing, its key is empty text.
    return {{name, value}};
}

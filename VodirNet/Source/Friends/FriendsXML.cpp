/*
 * Helpers for reading XML response bodies: decode a body into a node tree, find a named top-level
 * element, collect or read element text, and check whether text is a plain decimal number.
 */
#include "Friends/FriendsXML.h"

#include "NStringEncoding.h"
#include "NXMLEncoder.h"

#include <cctype>
#include <string>

namespace FriendsXML
{
std::unique_ptr<NXMLNode> Decode(const NData& body)
{
    // An empty body gives null without calling the decoder.
    if (body.IsEmpty())
        return nullptr;
    return NXMLEncoder::Decode(body);
}

const NXMLNode* FindRoot(const NXMLNode* document, const NString& name)
{
    if (document == nullptr)
        return nullptr;
    // Only direct children of the document are searched; the first matching element wins.
    for (const auto& child : document->GetChildren())
        if (child->IsElement(name))
            return child.get();
    return nullptr;
}

namespace
{
void AppendText(const NXMLNode& node, std::string& out)
{
    for (const auto& child : node.GetChildren())
    {
        // Text and CDATA are joined in document order, nested elements are descended into, and
        // other node types are skipped.
        if (child->GetType() == NXMLNodeType::Text || child->GetType() == NXMLNodeType::CData)
            out += child->GetTextValue().GetStdString();
        else if (child->IsElement())
            AppendText(*child, out);
    }
}
} // namespace

NString GetAllText(const NXMLNode* node)
{
    if (node == nullptr)
        return NString();
    std::string out;
    AppendText(*node, out);
    return NString(out);
}

NString GetChildText(const NXMLNode& node, const NString& name)
{
    const NXMLNode* child = node.GetChildElement(name);
    return child != nullptr ? child->GetElementContents() : NString();
}

bool IsNumber(const NString& text)
{
    const std::string value = text.GetStdString();
    size_t index = 0;
    if (index < value.size() && (value[index] == '-' || value[index] == '+'))
        ++index;
    size_t digits = 0;
    while (index < value.size() && std::isdigit(static_cast<unsigned char>(value[index])))
        ++index, ++digits;
    if (index < value.size() && value[index] == '.')
    {
        ++index;
        while (index < value.size() && std::isdigit(static_cast<unsigned char>(value[index])))
            ++index, ++digits;
    }
    // Needs at least one digit on either side of the point: "-.5" and "1." pass, while "+", "",
    // "." and "1e3" fail.
    return digits != 0 && index == value.size();
}
} // namespace FriendsXML

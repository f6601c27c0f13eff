#pragma once

#include "NData.h"
#include "NString.h"
#include "NXMLNode.h"

#include <memory>

// Small readers shared by the friends module's XML replies and events.
namespace FriendsXML
{
// The document, or null when the bytes are no UTF-8 XML.
std::unique_ptr<NXMLNode> Decode(const NData& body);
// The first top-level element of that name; null when none.
const NXMLNode* FindRoot(const NXMLNode* document, const NString& name);
// The text of the element and everything below it, joined; empty for null.
NString GetAllText(const NXMLNode* node);
// The direct text of the first child element of that name; empty when absent.
NString GetChildText(const NXMLNode& node, const NString& name);
// The whole text is a decimal number (an optional sign, digits, an optional fraction).
bool IsNumber(const NString& text);
} // namespace FriendsXML

#pragma once

#include "NString.h"
#include "NXMLNode.h"

#include <vector>

namespace Rules
{
// The element children of a node, in order; with a name, only those of that name.
std::vector<const NXMLNode*> GetChildElements(const NXMLNode* node, const NString& name = NString());

// The text of every text and character-data node below the element, descendants included, in document
// order. Empty for a null node.
NString GetAllText(const NXMLNode* node);

// The element's own text (direct text children only); empty for a null node.
inline NString GetContents(const NXMLNode* node)
{
    return node != nullptr ? node->GetElementContents() : NString();
}
} // namespace Rules

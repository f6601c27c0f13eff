/*
 * Small helpers over NXMLNode children: selecting element children by tag, and joining all text
 * below a node.
 */
#include "Rules/RulesXML.h"

namespace Rules
{
std::vector<const NXMLNode*> GetChildElements(const NXMLNode* node, const NString& name)
{
    std::vector<const NXMLNode*> elements;
    if (node == nullptr)
        return elements;
    for (const auto& child : node->GetChildren())
    {
        // Only direct children are taken, in document order, and an empty name matches every
        // element.
        if (child->IsElement() && (name.IsEmpty() || child->GetTextValue() == name))
            elements.push_back(child.get());
    }
    return elements;
}

NString GetAllText(const NXMLNode* node)
{
    std::string text;
    if (node == nullptr)
        return NString();
    // Walked with an explicit stack: rules files are outside data and may nest deeply.
    std::vector<std::pair<const NXMLNode*, size_t>> stack{{node, 0}};
    while (!stack.empty())
    {
        // Each entry holds a node and the index of its next child; an entry is popped once all its
        // children are visited.
        auto& [at, next] = stack.back();
        if (next == at->GetChildCount())
        {
            stack.pop_back();
            continue;
        }
        // The index must advance before emplace_back, which may reallocate and invalidate `next`.
        // Text and CDATA are joined depth-first and other node kinds are skipped, so
        // <a>x<b>y</b>z</a> gives "xyz".
        const NXMLNode* child = at->GetChild(next++);
        if (child->GetType() == NXMLNodeType::Text || child->GetType() == NXMLNodeType::CData)
            text += child->GetTextValue().GetStdString();
        else if (child->IsElement())
            stack.emplace_back(child, 0);
    }
    return NString(text);
}
} // namespace Rules

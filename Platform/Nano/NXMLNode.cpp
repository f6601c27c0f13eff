/*
 * Implements the XML node. Each node owns its children through unique_ptr and keeps a raw pointer
 * to its parent, which AddChild sets and RemoveChild clears. Copying, freeing and searching all
 * walk the tree with an explicit work list rather than recursion. Attributes live in a vector in
 * insertion order and are searched linearly.
 */
#include "NXMLNode.h"

#include <algorithm>

NXMLNode::NXMLNode(NXMLNodeType type, const NString& value) : mType(type), mValue(value) {}

// Only mType is set here; CopyFrom fills the value, the attributes and the whole subtree.
NXMLNode::NXMLNode(const NXMLNode& other) : mType(other.mType)
{
    CopyFrom(other);
}

NXMLNode& NXMLNode::operator=(const NXMLNode& other)
{
    if (this != &other)
    {
        // Copied aside first: `other` may sit below this node.
        NXMLNode copy(other);
        mType = copy.mType;
        mValue = std::move(copy.mValue);
        mAttributes = std::move(copy.mAttributes);
        mChildren = std::move(copy.mChildren);
        // The moved children still point at copy as their parent, so they are pointed back at this
        // node. This node's own parent is left as it was.
        for (const auto& child : mChildren)
            child->mParent = this;
    }
    return *this;
}

// Trees come from outside and may be very deep: they are freed, copied and searched with a work list,
// never by recursion.
NXMLNode::~NXMLNode()
{
    std::vector<std::unique_ptr<NXMLNode>> pending = std::move(mChildren);
    while (!pending.empty())
    {
        // Each node's children are moved into the list before the node dies, so its own destructor
        // finds none and never recurses.
        std::unique_ptr<NXMLNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->mChildren)
            pending.push_back(std::move(child));
        node->mChildren.clear();
    }
}

void NXMLNode::CopyFrom(const NXMLNode& other)
{
    mValue = other.mValue;
    mAttributes = other.mAttributes;
    // Each entry pairs a source node with its copy. Children are added through AddChild, which
    // sets their parent, and in source order.
    std::vector<std::pair<const NXMLNode*, NXMLNode*>> pending{{&other, this}};
    while (!pending.empty())
    {
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (const auto& child : from->mChildren)
        {
            auto copy = std::make_unique<NXMLNode>(child->mType, child->mValue);
            copy->mAttributes = child->mAttributes;
            pending.emplace_back(child.get(), to->AddChild(std::move(copy)));
        }
    }
}

bool NXMLNode::HasElementAttribute(const NString& name) const
{
    for (const auto& attribute : mAttributes)
        if (attribute.first == name)
            return true;
    return false;
}

NString NXMLNode::GetElementAttribute(const NString& name) const
{
    for (const auto& attribute : mAttributes)
        if (attribute.first == name)
            return attribute.second;
    return NString();
}

void NXMLNode::SetElementAttribute(const NString& name, const NString& value)
{
    // Replaces the first attribute of that name in place; otherwise appends, so this method never
    // adds a name twice.
    for (auto& attribute : mAttributes)
        if (attribute.first == name)
        {
            attribute.second = value;
            return;
        }
    mAttributes.emplace_back(name, value);
}

NString NXMLNode::GetElementContents() const
{
    std::string text;
    // Only direct children count: for <a>x<b>y</b>z</a> the result is "xz".
    for (const auto& child : mChildren)
        if (child->mType == NXMLNodeType::Text || child->mType == NXMLNodeType::CData)
            text += child->mValue.GetStdString();
    return NString(text);
}

NXMLNode* NXMLNode::GetChild(size_t index) const
{
    return index < mChildren.size() ? mChildren[index].get() : nullptr;
}

NXMLNode* NXMLNode::GetChildElement(const NString& name) const
{
    for (const auto& child : mChildren)
        if (child->IsElement() && (name.IsEmpty() || child->mValue == name))
            return child.get();
    return nullptr;
}

NXMLNode* NXMLNode::FindElement(const NString& name) const
{
    // Depth first, in document order.
    std::vector<std::pair<const NXMLNode*, size_t>> stack{{this, 0}};
    while (!stack.empty())
    {
        auto& [node, next] = stack.back();
        if (next == node->mChildren.size())
        {
            stack.pop_back();
            continue;
        }
        // Each child is tested before its own children are pushed, so matches come in document
        // order. The search starts with this node's children.
        NXMLNode* child = node->mChildren[next++].get();
        if (child->IsElement(name))
            return child;
        stack.emplace_back(child, 0);
    }
    return nullptr;
}

void NXMLNode::AppendTextValue(const NString& text)
{
    mValue.Append(text);
}

NXMLNode* NXMLNode::AddChild(std::unique_ptr<NXMLNode> child)
{
    // Returns a raw pointer; the node stays owned by this one.
    child->mParent = this;
    mChildren.push_back(std::move(child));
    return mChildren.back().get();
}

std::unique_ptr<NXMLNode> NXMLNode::RemoveChild(size_t index)
{
    if (index >= mChildren.size())
        return nullptr;
    std::unique_ptr<NXMLNode> child = std::move(mChildren[index]);
    // Later children each move down one index.
    mChildren.erase(mChildren.begin() + std::ptrdiff_t(index));
    child->mParent = nullptr;
    return child;
}

size_t NXMLNode::RemoveChildrenIf(NFunctionView<bool(const NXMLNode&)> remove)
{
    // remove_if keeps the remaining children in order, and erase then deletes the removed nodes.
    const auto end = std::remove_if(mChildren.begin(), mChildren.end(),
                                    [&remove](const std::unique_ptr<NXMLNode>& child) { return remove(*child); });
    const size_t removed = size_t(mChildren.end() - end);
    mChildren.erase(end, mChildren.end());
    return removed;
}

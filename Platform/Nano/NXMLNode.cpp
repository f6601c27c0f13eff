#include "NXMLNode.h"

NXMLNode::NXMLNode(NXMLNodeType type, const NString& value) : mType(type), mValue(value) {}

NXMLNode::NXMLNode(const NXMLNode& other) : mType(other.mType)
{
    CopyFrom(other);
}

NXMLNode& NXMLNode::operator=(const NXMLNode& other)
{
    if (this != &other)
    {
        mType = other.mType;
        mChildren.clear();
        CopyFrom(other);
    }
    return *this;
}

NXMLNode::~NXMLNode() = default;

void NXMLNode::CopyFrom(const NXMLNode& other)
{
    mValue = other.mValue;
    mAttributes = other.mAttributes;
    for (const auto& child : other.mChildren)
        AddChild(std::make_unique<NXMLNode>(*child));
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
    for (const auto& child : mChildren)
    {
        if (child->IsElement(name))
            return child.get();
        if (NXMLNode* found = child->FindElement(name))
            return found;
    }
    return nullptr;
}

NXMLNode* NXMLNode::AddChild(std::unique_ptr<NXMLNode> child)
{
    child->mParent = this;
    mChildren.push_back(std::move(child));
    return mChildren.back().get();
}

std::unique_ptr<NXMLNode> NXMLNode::RemoveChild(size_t index)
{
    if (index >= mChildren.size())
        return nullptr;
    std::unique_ptr<NXMLNode> child = std::move(mChildren[index]);
    mChildren.erase(mChildren.begin() + std::ptrdiff_t(index));
    child->mParent = nullptr;
    return child;
}

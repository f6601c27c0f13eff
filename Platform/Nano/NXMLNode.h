#pragma once

#include "NFunctionView.h"
#include "NString.h"

#include <memory>
#include <utility>
#include <vector>

// Kinds of node in a parsed XML tree.
enum class NXMLNodeType
{
    Document, // the tree's top: its children are the top-level nodes
    Element,
    Text,
    Comment,
    CData,
};

// One node of an XML tree. A node owns its children; copies are deep. Freeing, copying and searching use
// no recursion, so a tree of any depth is safe to handle.
class NXMLNode
{
  public:
    using Attribute = std::pair<NString, NString>;

    NXMLNode(NXMLNodeType type, const NString& value = NString());
    NXMLNode(const NXMLNode& other);
    NXMLNode& operator=(const NXMLNode& other);
    ~NXMLNode();

    NXMLNodeType GetType() const { return mType; }
    bool IsElement() const { return mType == NXMLNodeType::Element; }
    bool IsElement(const NString& name) const { return IsElement() && mValue == name; }

    // The element's name, or the text of a text, comment or character-data node.
    const NString& GetTextValue() const { return mValue; }
    void SetTextValue(const NString& value) { mValue = value; }
    // Adds to the end of the value in place.
    void AppendTextValue(const NString& text);

    // Attributes of an element, in document order.
    const std::vector<Attribute>& GetElementAttributes() const { return mAttributes; }
    bool HasElementAttribute(const NString& name) const;
    // The attribute's text; empty when absent.
    NString GetElementAttribute(const NString& name) const;
    void SetElementAttribute(const NString& name, const NString& value);

    // The text of every text and character-data child, joined.
    NString GetElementContents() const;

    NXMLNode* GetParent() const { return mParent; }
    size_t GetChildCount() const { return mChildren.size(); }
    NXMLNode* GetChild(size_t index) const;
    const std::vector<std::unique_ptr<NXMLNode>>& GetChildren() const { return mChildren; }
    // The first child element of that name (any name when empty); null when none.
    NXMLNode* GetChildElement(const NString& name = NString()) const;
    // The first element of that name at or below this node, depth first.
    NXMLNode* FindElement(const NString& name) const;

    // Takes ownership of `child`; returns it.
    NXMLNode* AddChild(std::unique_ptr<NXMLNode> child);
    // Takes the child at `index` out of the tree; null when out of range.
    std::unique_ptr<NXMLNode> RemoveChild(size_t index);
    // Deletes every child for which `remove` answers true, in one pass; returns how many went.
    size_t RemoveChildrenIf(NFunctionView<bool(const NXMLNode&)> remove);

  private:
    void CopyFrom(const NXMLNode& other);

    NXMLNodeType mType;
    NString mValue;
    std::vector<Attribute> mAttributes;
    std::vector<std::unique_ptr<NXMLNode>> mChildren;
    NXMLNode* mParent = nullptr;
};

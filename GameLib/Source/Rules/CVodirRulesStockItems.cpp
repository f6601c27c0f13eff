/*
 * Owns named XML nodes as deep copies in a sorted map.
 */
#include "Rules/CVodirRulesStockItems.h"

void CVodirRulesStockItems::SetItem(const NString& name, const NXMLNode* node)
{
    // Erasing first matters because emplace never overwrites an existing name, and a null node
    // then leaves no entry.
    mItems.erase(name);
    if (node != nullptr)
        mItems.emplace(name, std::make_unique<NXMLNode>(*node));
}

NXMLNode* CVodirRulesStockItems::GetItem(const NString& name) const
{
    const auto item = mItems.find(name);
    return item != mItems.end() ? item->second.get() : nullptr;
}

#pragma once

#include "NString.h"
#include "NUncopyable.h"
#include "NXMLNode.h"

#include <map>
#include <memory>

// One kind of the rules' stock items: XML nodes by name, owned as deep copies.
class CVodirRulesStockItems : public NUncopyable
{
  public:
    CVodirRulesStockItems() = default;
    virtual ~CVodirRulesStockItems() = default;

    // Replaces any item of that name with a copy of `node` (a null node only removes).
    void SetItem(const NString& name, const NXMLNode* node);
    // Valid until the item is replaced or removed, the table cleared or destroyed.
    NXMLNode* GetItem(const NString& name) const;
    void RemoveItem(const NString& name) { mItems.erase(name); }
    void Clear() { mItems.clear(); }
    size_t GetSize() const { return mItems.size(); }

  private:
    std::map<NString, std::unique_ptr<NXMLNode>> mItems;
};

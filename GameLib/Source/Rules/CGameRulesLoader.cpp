#include "Rules/CGameRulesLoader.h"

namespace Rules
{
CVodirRulesStockItems* CGameRulesLoader::GetStockItems(StockType type)
{
    switch (type)
    {
        case kStockCheckbox:
            return &mStockCheckboxes;
        case kStockButton:
            return &mStockButtons;
        case kStockAlert:
            return &mStockAlerts;
        case kStockCondition:
            return &mStockConditions;
    }
    return nullptr;
}

const NXMLNode* CGameRulesLoader::GetStockItem(StockType type, const NString& id) const
{
    CVodirRulesStockItems* items = const_cast<CGameRulesLoader*>(this)->GetStockItems(type);
    return items != nullptr ? items->GetItem(id) : nullptr;
}
} // namespace Rules

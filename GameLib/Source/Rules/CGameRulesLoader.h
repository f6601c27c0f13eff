#pragma once

#include "Rules/CGameRulesHost.h"
#include "Rules/CVodirRulesStockItems.h"

#include "NString.h"

namespace Rules
{
// Kinds of the rules' stock items.
enum StockType : int
{
    kStockCheckbox = 0,
    kStockButton = 1,
    kStockAlert = 2,
    kStockCondition = 3,
};

// The device rules loader. Least form: it keeps the host, the update path and the stock items; it loads
// no rules file yet.
class CGameRulesLoader
{
  public:
    static CGameRulesLoader* GetInstance()
    {
        static CGameRulesLoader sInstance;
        return &sInstance;
    }

    // The game's host, read by every part of the rules; may be null.
    static inline CGameRulesHost* sRulesHost = nullptr;

    void SetHost(CGameRulesHost* host) { sRulesHost = host; }
    CGameRulesHost* GetHost() const { return sRulesHost; }
    void SetUpdateURLPath(const NString& path) { mUpdatePath = path; }
    const NString& GetUpdateURLPath() const { return mUpdatePath; }

    // The stock item of that kind and id; null for an unknown kind or id. Valid until the items change.
    const NXMLNode* GetStockItem(StockType type, const NString& id) const;
    // The collection of one kind; null for an unknown kind.
    CVodirRulesStockItems* GetStockItems(StockType type);

  private:
    NString mUpdatePath;
    CVodirRulesStockItems mStockCheckboxes;
    CVodirRulesStockItems mStockButtons;
    CVodirRulesStockItems mStockAlerts;
    CVodirRulesStockItems mStockConditions;
};
} // namespace Rules

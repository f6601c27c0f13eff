#pragma once

#include "Rules/CGameRulesHost.h"
#include "Rules/CRuleList.h"
#include "Rules/CVodirRulesStockItems.h"

#include "Network/CUpdatingFile.h"
#include "Registry/CRegistryValue.h"

#include "NFile.h"
#include "NString.h"

#include <memory>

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

inline constexpr const char* kRulesExtensionBackup = ".backup";
inline constexpr const char* kRulesExtensionETag = ".etag";

// The device rules for the whole run: keeps the rules file current from the update service (cache file
// with its ETag beside a backup of the previous run's copy), loads whichever of the shipped, cached and
// backup copies is newest, evaluates it when the game asks, and holds the stock items the rules name.
class CGameRulesLoader final : public CUpdatingFile
{
  public:
    // Built on first call: the download starts (when allowed) and the stock items are read.
    static CGameRulesLoader* GetInstance();
    // Whether the loader has been built.
    static bool HasInstance();
    // Destroys the loader (process end and tests); the next GetInstance builds a new one.
    static void DestroyInstance();

    ~CGameRulesLoader() override;

    // The game's host, read by every part of the rules; may be null.
    static inline CGameRulesHost* sRulesHost = nullptr;
    // Waits for a download's ending that is using the host on the transfer thread.
    static void SetHost(CGameRulesHost* host);
    static CGameRulesHost* GetHost() { return sRulesHost; }

    // "specifications.xml".
    static NString GetRulesFileName();
    // "specifications_ios_" + the short version with "." turned into "_" + ".xml".
    static NString GetRemoteRulesFileName();
    // The cache folder's copy of the rules file.
    static NFile GetCachePath();
    // Stores (and returns) `base`, a "/" when it lacks one, and the remote file name as the update URL.
    static NString SetUpdateURLPath(const NString& base);
    // The stored update URL (rebuilt from the host's base when it is not a valid URL) and the query.
    static NString GetUpdateURL();
    static NString GetQueryString();

    // Clears the stock items, then reads "specification_stock.xml" and "specification_alerts.xml".
    static void LoadStockItems();
    static void LoadStockFile(const NFile& file);
    // The stock item of that kind and id (the items are read first when that kind has none); null for an
    // unknown kind or id. Valid until the items are next cleared.
    static const NXMLNode* GetStockItem(StockType type, const NString& id);
    // The collection of one kind; null for an unknown kind.
    static CVodirRulesStockItems* GetStockItems(StockType type);
    static void ClearStockItems();

    // The copy of the rules file to load: the newest dated one of shipped, cache and backup; moves or
    // deletes the backup on the way.
    NFile GetRulesFile();
    void LoadRuleList();
    // The start-up evaluation: loads and applies the rules once (again after a fresh download), then the
    // forced and controller passes.
    void LastChanceToBugUser();
    bool GetShouldQuit() const { return mShouldQuit; }
    // The date text of the current rules; empty before the first load.
    NString GetRuleListDate() const { return mRuleList.GetDate(); }
    const CRuleList& GetRuleList() const { return mRuleList; }
    // The value the last matching rule gives the setting of that name; an empty value when none does.
    CRegistryValue GetDefaultRegistyValue(const NString& name);
    void ResetToDefaults();

    void OnFileReady() override;
    void OnFail() override;
    // Writes "SpecificationLastUpdateCheckTime": seconds since 1970 as 8 little-endian bytes.
    static void SetCheckedTime();

  private:
    CGameRulesLoader(bool allowed);
    // Loads and processes the rules when they have not been, or when a fresh download came after the load.
    void LoadAndProcessIfNeeded();

    bool mShouldQuit = false;
    bool mLoaded = false;
    bool mLoadedAfterUpdate = false;
    CRuleList mRuleList;
};
} // namespace Rules

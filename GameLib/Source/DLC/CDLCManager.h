#pragma once

#include "Crypto/CCryptoRSA.h"
#include "Network/CUpdatingFile.h"

#include "NBroadcaster.h"
#include "NData.h"
#include "NFile.h"
#include "NListener.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Index of a catalogue item's values.
enum DLCInfoKey : int
{
    kDLCInfoID = 0,
    kDLCInfoIcon = 1,
    kDLCInfoDataPack = 2,
    kDLCInfoStoreCode = 3,
    kDLCInfoRequiredVersion = 4,
    kDLCInfoName = 5,
    kDLCInfoName2 = 6,
    kDLCInfoDescription = 7,
    kDLCInfoLongDescription = 8,
    kDLCInfoPrice = 9,
    kDLCInfoUnused = 10,
    kDLCInfoRequires = 11,
    kDLCInfoSteamIDs = 12,
    kDLCInfoSubItems = 13,
    kDLCInfoEquivalentExternalProducts = 14,
    kDLCInfoContainedIn = 15,
    kDLCInfoCategories = 16,
    kDLCInfoKeyCount = 17,
};

// One catalogue item.
struct _DLCInfo
{
    std::vector<NString> values = std::vector<NString>(kDLCInfoKeyCount);
    std::vector<uint32_t> steamIDs;
};

using DLCInfoList = std::vector<_DLCInfo>;

inline constexpr const char* kDLCFilenameDRM = "dlc_drm";
inline constexpr const char* kDLCFilenameMAS = "dlc_mas";
inline constexpr const char* kDLCPListExtension = ".plist";
inline constexpr const char* kDLCJSONExtension = ".data";
inline constexpr const char* kRegValueAutoUpdateHostNameDLC = "AutoUpdateHostNameDLC";
inline constexpr size_t kDLCSignatureLength = 256;

// The catalogue of downloadable content: two published forms (a signed JSON file, preferred, and a property
// list) kept current by updating files, read for the build's delivery method and handed out as read-only
// snapshots. One catalogue exists at a time.
class CDLCManager : public NBroadcaster, public NListener
{
  public:
    // What the catalogue needs of the game; the game installs its answers.
    struct GameFacts
    {
        std::function<NString()> updateURLBase;  // the update service's address with the game's path
        std::function<bool()> updatesAllowed;
        std::function<NString()> languageName;   // the game's ISO 639 language code
        std::function<NFile(const NString&, bool)> gamePreferences; // (name, create) → preferences folder
    };
    static void SetGameFacts(const GameFacts& facts);

    static inline CDLCManager* sInstance = nullptr;

    CDLCManager();
    ~CDLCManager() override;
    CDLCManager(const CDLCManager&) = delete;
    CDLCManager& operator=(const CDLCManager&) = delete;

    void StartDownloadFiles();
    void OnFileFinished(const CUpdatingFile* file);
    bool WaitingForUpdatingFile() const;

    // The current list, parsed from the catalogue on the first call that finds a readable one.
    virtual std::shared_ptr<const DLCInfoList> RetrieveProductIdentifiers();
    void SetDLCInfoList(const std::shared_ptr<const DLCInfoList>& list);
    // Copies the first item whose value at `key` equals `text`.
    virtual bool GetDLCInfo(_DLCInfo& out, const NString& text, const DLCInfoKey& key) const;
    virtual bool AreProductIdentifiersUpToDate() const;
    bool ParseDLCInfo(std::shared_ptr<DLCInfoList>& out) const;
    // 0 none, 1 the JSON form, 2 the property-list form.
    int GetDLCUpdatingFile(CUpdatingFile*& out) const;

    void DoMessage(NBroadcastMsg message, const void* param) override;

    // "dlc_ios_1_0" and the like; empty for a delivery method without a catalogue.
    static NString GetProductInfoFileName();
    static NString GetProductInfoURL();
    static bool GetDLCInfoFromJSON(const NFile& file, std::shared_ptr<DLCInfoList>& out, CCryptoRSA& rsa);
    static bool GetDLCInfoFromPList(const NFile& file, std::shared_ptr<DLCInfoList>& out);
    static bool ParseJSONFile(const NData& data, std::shared_ptr<DLCInfoList>& out);
    // The property list's items; `root` is the decoded file.
    static bool ParsePList(const NVariant& root, std::shared_ptr<DLCInfoList>& out);
    // "&quot;", "&amp;", "&apos;", "&lt;", "&gt;" and their numeric forms decoded in one pass.
    static NString DecodeXMLEntities(const NString& text);

    static bool TraceToFileIsActive();
    static void TraceToFile(const char* text, bool newline);
    static void TraceProductInfoToFile(const DLCInfoList& list);

    // Forgets the once-per-process facts and the trace state (tests).
    static void ResetProcessState();

  private:
    std::shared_ptr<const DLCInfoList> mDLCInfoList;
    bool mUpToDate = false;
    mutable std::mutex mListMutex;
    mutable CCryptoRSA mRSA;
    std::unique_ptr<CUpdatingFile> mPListFile;
    std::unique_ptr<CUpdatingFile> mJSONFile;
    std::atomic<bool> mWaitingForPList{false};
    std::atomic<bool> mWaitingForJSON{false};
};

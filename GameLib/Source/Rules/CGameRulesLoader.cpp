/*
 * Keeps the device rules file current and applies it. A single loader, made on demand by
 * GetInstance, is a CUpdatingFile over three things: the shipped rules, a cached copy, and a URL
 * built from a stored setting plus a query of GPU and analytics values. OnFileReady and OnFail
 * record the check time under the host lock. GetRulesFile picks the newest of the shipped, cached
 * and backup copies by their gameinfo date and tidies the cache files, and LoadRuleList parses
 * that file into mRuleList. LoadAndProcessIfNeeded, LastChanceToBugUser and ResetToDefaults run
 * the rules against the default machine. Stock items are read from two resource files into
 * process-wide tables.
 */
#include "Rules/CGameRulesLoader.h"

#include "Application/CVodirInfo.h"
#include "Game/CVodirGameProperties.h"
#include "Rules/CMachine.h"
#include "Rules/RulesXML.h"

#include "Core/CVodirGPU.h"
#include "Network/CVodirURL.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Strings/CTextUtilities.h"
#include "Strings/CVodirStrings.h"

#include "NTimeUtilities.h"
#include "NXMLEncoder.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace Rules
{
namespace
{
constexpr const char* kRegUpdateURL = "SpecificationUpdateURL";
constexpr const char* kRegCheckTime = "SpecificationLastUpdateCheckTime";
constexpr const char* kRegFirstLaunchCheck = "SpecificationFirstLaunchCheck";
constexpr const char* kQueryStringKey = "Vodir.VodirSpecFileQuery";
// Used while the string tables have no query text of their own.
constexpr const char* kDefaultQuery = "?renderer=#{opengl_renderer}&vram=#{vram}&analytics=#{analytics}";

std::unique_ptr<CGameRulesLoader> gLoader;
// Held while the host is changed and while a download's ending uses it on the transfer thread.
std::mutex gHostLock;

// Process-wide tables keyed by the "id" attribute. They are filled by LoadStockFile and emptied by
// ClearStockItems.
CVodirRulesStockItems gStockCheckboxes;
CVodirRulesStockItems gStockButtons;
CVodirRulesStockItems gStockAlerts;
CVodirRulesStockItems gStockConditions;

NString GetSetupPath()
{
    return CGameRulesLoader::sRulesHost != nullptr ? CGameRulesLoader::sRulesHost->GetSetupRegistryPath()
                                                   : NString();
}

bool UpdatesAllowed()
{
    return CGameRulesLoader::sRulesHost == nullptr || CGameRulesLoader::sRulesHost->GetRulesUpdatesAllowed();
}

NFile ShippedRulesFile()
{
    return VodirResource(CGameRulesLoader::GetRulesFileName());
}

// The number of the "date" child of a copy's "gameinfo"; none when the copy does not parse or has no date.
std::optional<uint64_t> ReadRulesDate(const NFile& file, bool* parses = nullptr)
{
    // `parses` reports whether the XML loaded, separately from whether it has a date, so a backup
    // without a date can still be told apart from an unreadable one.
    if (parses != nullptr)
        *parses = false;
    if (!file.IsFile())
        return std::nullopt;
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(file, nullptr, kNXMLSkipWhitespace);
    if (document == nullptr)
        return std::nullopt;
    if (parses != nullptr)
        *parses = true;
    const NXMLNode* gameinfo = document->GetChildElement("gameinfo");
    const NXMLNode* date = gameinfo != nullptr ? gameinfo->GetChildElement("date") : nullptr;
    if (date == nullptr)
        return std::nullopt;
    const std::string text = GetContents(date).GetStdString();
    const char* start = text.c_str();
    // Leading whitespace is skipped. Text that then starts with a digit is read by strtoull, so "
    // 123abc" gives 123. Any other text gives 0 rather than no date.
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n')
        ++start;
    if (*start < '0' || *start > '9')
        return uint64_t(0);
    return uint64_t(std::strtoull(start, nullptr, 10));
}

void DeleteIfFile(const NFile& file)
{
    if (file.IsFile())
        NFile(file).Delete();
}
} // namespace

CGameRulesLoader* CGameRulesLoader::GetInstance()
{
    if (gLoader == nullptr)
    {
        // Without a cache folder there is nowhere to keep a download.
        const bool allowed = UpdatesAllowed() && GetCachePath().IsValid();
        gLoader.reset(new CGameRulesLoader(allowed));
        // Without downloads there is nothing to wait for: the rules are loaded and processed right away. The
        // forced and controller passes stay with the shell's evaluations, so run counters count starts.
        if (!allowed)
            gLoader->LoadAndProcessIfNeeded();
    }
    return gLoader.get();
}

bool CGameRulesLoader::HasInstance()
{
    return gLoader != nullptr;
}

void CGameRulesLoader::DestroyInstance()
{
    gLoader.reset();
}

CGameRulesLoader::CGameRulesLoader(bool allowed)
    : CUpdatingFile(ShippedRulesFile(), GetCachePath(), GetUpdateURL(), allowed,
                    CVodirGameProperties::Get()->GetRegistryBoolean(kRegFirstLaunchCheck) ? 60 : 10, StartLater{})
{
    // The reply may come at once, on the transfer thread: it must find the whole loader.
    StartUpdate();
    LoadStockItems();
}

CGameRulesLoader::~CGameRulesLoader()
{
    // No completion may reach the overrides while this part goes.
    RemoveFromBroadcasters();
}

NString CGameRulesLoader::GetRulesFileName()
{
    return "specifications.xml";
}

NString CGameRulesLoader::GetRemoteRulesFileName()
{
    NString version;
    if (CVodirInfo* info = CVodirInfo::Get())
        version = info->GetVersionShort();
    version.Replace(".", "_");
    // Version "3.2.1" gives "specifications_ios_3_2_1.xml". Without info, the name is
    // "specifications_ios_.xml".
    return "specifications_ios_" + version + ".xml";
}

NFile CGameRulesLoader::GetCachePath()
{
    const NFile folder = sRulesHost != nullptr ? sRulesHost->GetCacheDirectory() : NFile();
    // With no host, or with a folder that is not valid, the path is invalid, and GetInstance then
    // turns downloads off.
    return folder.IsValid() ? folder.GetChild(GetRulesFileName()) : NFile();
}

NString CGameRulesLoader::SetUpdateURLPath(const NString& base)
{
    NString url = base;
    // A slash is added only when the base lacks one. The result is stored under the app key and
    // returned.
    if (!url.EndsWith("/"))
        url += "/";
    url += GetRemoteRulesFileName();
    SetBrixRegistryString(Brixwin::GetBrixAppRegistryKey(), kRegUpdateURL, url, HKEY_CURRENT_USER);
    return url;
}

NString CGameRulesLoader::GetUpdateURL()
{
    // A valid stored URL is reused as it is. Otherwise one is rebuilt from the host's base and
    // stored. The query is appended on every call, so the stored value never holds one.
    NString stored = GetBrixRegistryString(GetSetupPath(), kRegUpdateURL, HKEY_CURRENT_USER);
    if (!CVodirURL(stored).IsValid())
        stored = SetUpdateURLPath(sRulesHost != nullptr ? sRulesHost->GetRulesUpdateURLBase() : NString());
    return stored + GetQueryString();
}

NString CGameRulesLoader::GetQueryString()
{
    // Without a current GPU, the renderer is empty and vram is 0. Otherwise vram is in bytes: 2048
    // MB gives 2147483648.
    NString renderer;
    uint64_t vram = 0;
    if (const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU())
    {
        renderer = gpu->glRenderer;
        vram = uint64_t(gpu->vramMegabytes) * 1048576u;
    }
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    // "2" when the usage-data setting was never written, otherwise "1" or "0" from its value.
    NString analytics = "2";
    if (Brixwin::HasBrixRegistryValue(appKey, "AllowSendUsageData", HKEY_CURRENT_USER))
        analytics = GetBrixRegistryBoolean(appKey, "AllowSendUsageData", HKEY_CURRENT_USER) ? "1" : "0";

    // These substitutions are declared before the lookups below and stay in scope until the
    // function returns.
    CVodirStrings::StSubstitution rendererText("opengl_renderer", CTextUtilities::URLEncodeString(renderer));
    CVodirStrings::StSubstitution vramText("vram", NString::Format("%llu", (unsigned long long)vram));
    CVodirStrings::StSubstitution analyticsText("analytics", analytics);
    CVodirStrings& strings = CVodirStrings::Get();
    if (strings.HasString(kQueryStringKey))
        return strings.GetString(kQueryStringKey);
    return strings.GetSubstitutedString(kDefaultQuery);
}

CVodirRulesStockItems* CGameRulesLoader::GetStockItems(StockType type)
{
    switch (type)
    {
        case kStockCheckbox:
            return &gStockCheckboxes;
        case kStockButton:
            return &gStockButtons;
        case kStockAlert:
            return &gStockAlerts;
        case kStockCondition:
            return &gStockConditions;
    }
    return nullptr;
}

void CGameRulesLoader::ClearStockItems()
{
    gStockCheckboxes.Clear();
    gStockButtons.Clear();
    gStockAlerts.Clear();
    gStockConditions.Clear();
}

void CGameRulesLoader::LoadStockItems()
{
    // Clearing first means a reload replaces the tables rather than adding to them. The two files
    // are read in this order, and a missing file is skipped.
    ClearStockItems();
    for (const char* name : {"specification_stock.xml", "specification_alerts.xml"})
    {
        const NFile file = VodirResource(name);
        if (file.IsFile())
            LoadStockFile(file);
    }
}

void CGameRulesLoader::LoadStockFile(const NFile& file)
{
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(file, nullptr, kNXMLSkipWhitespace);
    const NXMLNode* stock = document != nullptr ? document->GetChildElement("stock") : nullptr;
    if (stock == nullptr)
        return;
    for (const NXMLNode* child : GetChildElements(stock))
    {
        const NString& name = child->GetTextValue();
        if (name == "stockcheckbox")
            gStockCheckboxes.SetItem(child->GetElementAttribute("id"), child);
        else if (name == "stockbutton")
            gStockButtons.SetItem(child->GetElementAttribute("id"), child);
        else if (name == "stockalert")
            gStockAlerts.SetItem(child->GetElementAttribute("id"), child);
    }
    // Stock conditions sit under a "stock_conditions" child, while the other kinds are direct
    // children of "stock". Unrecognised element names are ignored.
    for (const NXMLNode* condition : GetChildElements(stock->GetChildElement("stock_conditions"), "stockcondition"))
        gStockConditions.SetItem(condition->GetElementAttribute("id"), condition);
}

const NXMLNode* CGameRulesLoader::GetStockItem(StockType type, const NString& id)
{
    CVodirRulesStockItems* items = GetStockItems(type);
    if (items == nullptr)
        return nullptr;
    // An empty table reloads all four tables, for instance after LastChanceToBugUser cleared them.
    // An id missing from a table that is not empty does not trigger a reload.
    if (items->GetSize() == 0)
        LoadStockItems();
    return items->GetItem(id);
}

NFile CGameRulesLoader::GetRulesFile()
{
    CVodirGameProperties* properties = CVodirGameProperties::Get();
    bool waited = false;
    // On the first call ever, the flag is set and the download is awaited before reading. If that
    // awaited download does not leave the file up to date, the flag is cleared, so the next launch
    // waits again. The constructor also reads this flag to choose between 60 and 10.
    if (!properties->GetRegistryBoolean(kRegFirstLaunchCheck))
    {
        properties->SetRegistryValueInternal(kRegFirstLaunchCheck, NVariant(true));
        Wait();
        waited = true;
    }
    GetFile();
    if (waited && !IsUpToDate())
        properties->SetRegistryValueInternal(kRegFirstLaunchCheck, NVariant(false));

    const NFile shipped = ShippedRulesFile();
    const NFile cache = GetCachePath();
    const NFile backup(cache.GetPath() + kRulesExtensionBackup);

    // The shipped date is the baseline, and the cache replaces it only when strictly newer. A
    // backup that parses with a date is newer when strictly greater, otherwise older. A backup
    // that parses without a date counts as older when a cache file exists and newer when none
    // does. A backup that does not parse is left alone.
    NFile best;
    uint64_t bestDate = 0;
    if (const std::optional<uint64_t> date = ReadRulesDate(shipped))
    {
        best = shipped;
        bestDate = *date;
    }
    const bool cacheIsFile = cache.IsFile();
    if (const std::optional<uint64_t> date = ReadRulesDate(cache); date && *date > bestDate)
    {
        best = cache;
        bestDate = *date;
    }
    bool backupParses = false;
    bool backupNewer = false;
    bool backupOlder = false;
    const std::optional<uint64_t> backupDate = ReadRulesDate(backup, &backupParses);
    if (backupParses)
    {
        if (backupDate)
        {
            backupNewer = *backupDate > bestDate;
            backupOlder = !backupNewer;
            if (backupNewer)
            {
                best = backup;
                bestDate = *backupDate;
            }
        }
        else
        {
            backupOlder = cacheIsFile;
            backupNewer = !cacheIsFile;
        }
    }

    const NFile etag(cache.GetPath() + kRulesExtensionETag);
    const NFile etagBackup(etag.GetPath() + kRulesExtensionBackup);
    // With shipped 100, cache 120 and backup 130, the backup is newer. The cache and its etag are
    // deleted, the backup and its etag backup are renamed into their places, and the result is the
    // cache path. If the rename fails, the result stays the backup path.
    if (backupOlder)
    {
        DeleteIfFile(backup);
        DeleteIfFile(etagBackup);
    }
    else if (backupNewer)
    {
        DeleteIfFile(cache);
        DeleteIfFile(etag);
        NFile moving(backup);
        if (NSucceeded(moving.RenameTo(cache)) && best == backup)
            best = cache;
        if (etagBackup.IsFile())
            NFile(etagBackup).RenameTo(etag);
    }
    // When no copy had a readable date, the result falls back to GetFile.
    if (best.IsValid())
        return best;
    return GetFile();
}

void CGameRulesLoader::LoadRuleList()
{
    const NFile file = GetRulesFile();
    if (!file.IsFile())
        return;
    // A parse failure leaves the previous mRuleList in place. Testing mode still writes the HTML
    // summary with the parse status.
    NXMLStatus status;
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Load(file, &status, kNXMLSkipWhitespace);
    if (document != nullptr)
        mRuleList = CRuleList(document->GetChildElement("gameinfo"));
    if (sRulesHost != nullptr && sRulesHost->GetTestingMode())
        mRuleList.WriteSummaryOfRulesToHtmlFile(CMachine::GetDefaultMachine(), status);
}

void CGameRulesLoader::LoadAndProcessIfNeeded()
{
    // Rules are processed once on the first call, and once more only if an update arrived after
    // that. After a run with mLoadedAfterUpdate set, every later call returns here.
    if (mLoaded && (mLoadedAfterUpdate || !HasUpdated()))
        return;
    mLoaded = true;
    mLoadedAfterUpdate = HasUpdated();
    LoadRuleList();
    // When processing fails, the game is marked to quit and the host closes its options window.
    if (!mRuleList.Process(CMachine::GetDefaultMachine()))
    {
        mShouldQuit = true;
        if (sRulesHost != nullptr)
            sRulesHost->CloseOptionsWindow(true);
    }
}

void CGameRulesLoader::LastChanceToBugUser()
{
    const CMachine& machine = CMachine::GetDefaultMachine();
    LoadAndProcessIfNeeded();
    // The forced pass runs before the controller pass. The stock tables are freed afterwards, and
    // GetStockItem reloads them on demand.
    mRuleList.DoForcedSettings(machine);
    mRuleList.DoControllerSettings();
    ClearStockItems();
}

CRegistryValue CGameRulesLoader::GetDefaultRegistyValue(const NString& name)
{
    const CMachine& machine = CMachine::GetDefaultMachine();
    const std::vector<CRule>& rules = mRuleList.GetRules();
    // Rules are scanned from last to first, and the first one that processes and has the named
    // setting wins, so later rules override earlier ones. When none does, the result is an empty
    // value.
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule)
    {
        if (!rule->Process(machine, CRule::kProcessNormal, true))
            continue;
        for (const CRegistrySetting& setting : rule->GetSettings())
            if (setting.GetName() == name)
                return setting.GetRegistryValue();
    }
    return CRegistryValue();
}

void CGameRulesLoader::ResetToDefaults()
{
    // Reloading goes through GetRulesFile, so it can still wait for a download when the
    // first-launch flag is unset.
    LoadStockItems();
    LoadRuleList();
    mRuleList.ResetToDefaults(CMachine::GetDefaultMachine());
}

void CGameRulesLoader::SetHost(CGameRulesHost* host)
{
    // The lock keeps the host from changing while a download's ending on the transfer thread reads
    // it through GetSetupPath.
    std::lock_guard hold(gHostLock);
    sRulesHost = host;
}

void CGameRulesLoader::OnFileReady()
{
    std::lock_guard hold(gHostLock);
    SetCheckedTime();
}

void CGameRulesLoader::OnFail()
{
    std::lock_guard hold(gHostLock);
    SetCheckedTime();
}

void CGameRulesLoader::SetCheckedTime()
{
    // The time plus a fixed offset is clamped at 0 when negative, and its fraction is dropped. It
    // is stored as 8 bytes, lowest first, so 0x0102 becomes 02 01 00 00 00 00 00 00.
    const double now = NTimeUtilities::GetTime() + 978307200.0;
    uint64_t seconds = now > 0 ? uint64_t(now) : 0;
    uint8_t bytes[8];
    for (uint8_t& byte : bytes)
    {
        byte = uint8_t(seconds & 0xFF);
        seconds >>= 8;
    }
    SetBrixRegistryData(GetSetupPath(), kRegCheckTime, NData(sizeof(bytes), bytes), HKEY_CURRENT_USER);
}
} // namespace Rules

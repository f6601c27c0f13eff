/*
 * Builds the game's DLC list from a product-information file that two updating files, a property
 * list and a signed JSON, keep in the preferences cache. StartDownloadFiles makes both and records
 * when each ends; RetrieveProductIdentifiers then parses under mListMutex, preferring JSON when
 * both files exist, and keeps the result as a shared list that GetDLCInfo searches. Each parsed
 * item passes a SKU filter against the build's delivery method, and items are merged by
 * identifier. Game facts, the once-per-process language and delivery method, the one-time traces
 * and the trace log live in file-scope state behind their own mutexes, and ResetProcessState
 * clears that state.
 */
#include "DLC/CDLCManager.h"

#include "Application/CVodirInfo.h"
#include "Game/CVodirGameProperties.h"

#include "Files/CFileUtilities.h"
#include "Network/CVodirURL.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "System/CVersionInfo.h"

#include "NArray.h"
#include "NDictionary.h"
#include "NFileUtilities.h"
#include "NJSONEncoder.h"
#include "NLocale.h"
#include "NNumber.h"
#include "NPropertyList.h"

#include <unicode/ucurr.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <unordered_map>

namespace
{
// Readers take a copy through GetFacts, so the game's callbacks run outside the lock and a later
// SetGameFacts does not change a copy in use.
std::mutex gFactsLock;
CDLCManager::GameFacts gFacts;

// Once per process: the game's language and the build's delivery method, the two first-time traces and
// the "DLCPreferOnFile" decision.
std::mutex gOnceLock;
// Set before the facts are read, so later calls return at once; ResetProcessState clears it so the
// next parse reads them again.
bool gFactsRead = false;
NString gLanguage;
// Compared with each item's SKUs. It stays 4 when no application info exists, so only items
// listing 4, or listing no SKUs, are kept.
int32_t gDeliveryMethod = kDeliveryMethodUnknown;
// The first caller of exchange(true) gets false and writes the trace; every later caller skips it.
std::atomic<bool> gTracedBoth{false};
std::atomic<bool> gTracedNone{false};
// Makes the "DLCPreferOnFile" decision come from the first JSON item that passes the SKU filter,
// once per process.
std::atomic<bool> gPreferDecided{false};

// Starts true so that the first constructor looks for the log file. It turns false when
// "DLCLog.txt" is not an existing file in the preferences folder, and from then on every trace
// does nothing.
std::atomic<bool> smDLCLogActive{true};
std::mutex smDLCLogMutex;
bool gLogResolved = false;
NFile smDLCLogFile;
// Holds every traced line since the start or the last reset; each trace rewrites the whole file
// from it.
std::string smDLCLogString;

CDLCManager::GameFacts GetFacts()
{
    std::lock_guard hold(gFactsLock);
    return gFacts;
}

void ReadOnceFacts()
{
    std::lock_guard hold(gOnceLock);
    if (gFactsRead)
        return;
    gFactsRead = true;
    const CDLCManager::GameFacts facts = GetFacts();
    // Without a language callback the language is "en".
    gLanguage = facts.languageName ? facts.languageName() : NString("en");
    CVodirInfo* info = CVodirInfo::Get();
    gDeliveryMethod = info != nullptr ? info->GetDeliveryMethod() : kDeliveryMethodUnknown;
}

NString GetBaseName()
{
    CVodirInfo* info = CVodirInfo::Get();
    // DVD and Download share the DRM name. Any method not listed gives an empty name, which makes
    // the file name and URL empty, so no product file is found.
    switch (info != nullptr ? info->GetDeliveryMethod() : kDeliveryMethodUnknown)
    {
        case kDeliveryMethodDVD:
        case kDeliveryMethodDownload:
            return kDLCFilenameDRM;
        case kDeliveryMethodAppStore:
            return kDLCFilenameMAS;
        case kDeliveryMethodiOS:
            return "dlc_ios";
        case kDeliveryMethodtvOS:
            return "dlc_tvas";
        default:
            return NString();
    }
}

// "\n" written as two characters becomes a newline.
NString UnescapeNewlines(const NString& text)
{
    NString result = text;
    // For example, the six characters "a\nb" become "a", a newline and "b".
    result.Replace("\\n", "\n");
    return result;
}

NString GetText(const NDictionary& item, const char* key)
{
    // A missing or non-text value gives an empty text.
    const NVariant value = item.GetValue(key);
    const NString* text = value.GetValue<NString>();
    return text != nullptr ? *text : NString();
}

std::vector<NString> GetTexts(const NDictionary& item, const char* key)
{
    // Non-text entries become empty texts so that positions are kept; Join later skips them.
    std::vector<NString> texts;
    item.GetValueArray(key).ForEach(
        [&texts](size_t, const NVariant& value)
        {
            const NString* text = value.GetValue<NString>();
            texts.push_back(text != nullptr ? *text : NString());
        });
    return texts;
}

// For example, {"a", "", "b"} gives "a b".
NString Join(const std::vector<NString>& texts)
{
    NString joined;
    for (const NString& text : texts)
    {
        if (text.IsEmpty())
            continue;
        if (joined.IsNotEmpty())
            joined += " ";
        joined += text;
    }
    return joined;
}

void AppendWord(NString& list, const NString& word)
{
    if (list.IsNotEmpty())
        list += " ";
    list += word;
}

// The localised text under the game's language, else under "en".
NString GetLocalised(const NDictionary& item, const char* key)
{
    const NDictionary texts = item.GetValueDictionary(key);
    // For example, with the language "fr" and no "fr" key, the "en" text is used.
    if (texts.HasKey(gLanguage))
        return texts.GetValueString(gLanguage);
    return texts.GetValueString("en");
}

// The list under construction, with its items found by identifier.
class ListBuilder
{
  public:
    // The reserve counts top-level items only; sub-items that are only referenced can make the
    // list grow past it.
    explicit ListBuilder(size_t reserve) : mList(std::make_shared<DLCInfoList>()) { mList->reserve(reserve); }

    // Finds an item through mIndex, or appends one with its identifier already set. A later append
    // can reallocate the vector, so a returned reference is valid only until the next call. A
    // duplicate identifier merges into the first entry, and later fields overwrite earlier ones.
    _DLCInfo& FindOrAppend(const NString& id)
    {
        const auto found = mIndex.find(id);
        if (found != mIndex.end())
            return (*mList)[found->second];
        mIndex.emplace(id, mList->size());
        mList->emplace_back();
        mList->back().values[kDLCInfoID] = id;
        return mList->back();
    }

    std::shared_ptr<DLCInfoList> Finish()
    {
        // Entities are decoded only here, after all merging, so values are compared and joined in
        // their raw form while parsing.
        for (_DLCInfo& info : *mList)
            for (NString& value : info.values)
                value = CDLCManager::DecodeXMLEntities(value);
        return mList;
    }

  private:
    std::shared_ptr<DLCInfoList> mList;
    std::unordered_map<NString, size_t> mIndex;
};

void FillSimpleAndLocalised(_DLCInfo& info, const NDictionary& item, bool localisedToo)
{
    // These five keys fill values at positions 0 to 4 in this order, and the four localised keys
    // fill the positions from kDLCInfoName. A missing key writes an empty text, so a duplicate
    // item clears earlier values.
    const char* simple[] = {"ID", "Icon", "DataPack", "VodirStoreDLCCode", "RequiredVersion"};
    if (!localisedToo)
    {
        for (int index = 0; index < 5; ++index)
            info.values[index] = UnescapeNewlines(GetText(item, simple[index]));
        return;
    }
    const char* localised[] = {"Name", "Name2", "Description", "LongDescription"};
    for (int index = 0; index < 4; ++index)
        info.values[kDLCInfoName + index] = UnescapeNewlines(GetLocalised(item, localised[index]));
}

// A number of the property list (integers and reals), not a text that holds one.
std::optional<NNumber> PlainNumber(const NVariant& value)
{
    // Text and bool values are refused, so "6" or true never counts as a price or a property-list
    // SKU. The JSON path reads its SKUs from text instead.
    if (!value.IsValid() || value.IsType<NString>() || value.IsType<bool>())
        return std::nullopt;
    return value.GetNumber();
}

// The number formatted as the locale's currency with that currency code; empty when ICU cannot.
NString FormatCurrency(double amount, const NString& currency, const NString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // The currency code is copied as at most three characters into a null-terminated UTF-16 array.
    // The result can take up to 128 UTF-16 units, then up to 511 UTF-8 bytes, and any error or
    // truncation gives an empty text.
    UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, locale.GetUTF8(), nullptr, &status);
    if (U_FAILURE(status) || format == nullptr)
        return NString();
    UChar code[4] = {};
    const std::string& text = currency.GetStdString();
    for (size_t i = 0; i < 3 && i < text.size(); ++i)
        code[i] = UChar(static_cast<unsigned char>(text[i]));
    UChar buffer[128];
    const int32_t length = unum_formatDoubleCurrency(format, amount, code, buffer, 128, nullptr, &status);
    unum_close(format);
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return NString();
    char utf8[512];
    int32_t written = 0;
    u_strToUTF8(utf8, sizeof(utf8), &written, buffer, length, &status);
    if (U_FAILURE(status) || written < 0 || written >= int32_t(sizeof(utf8)))
        return NString();
    return NString(std::string(utf8, size_t(written)));
}

NString GetLocaleCurrency(const NString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar code[8] = {};
    // Any result that is not a three-letter code, or any ICU error, gives an empty currency. For
    // example, "en_US" gives "USD".
    const int32_t length = ucurr_forLocale(locale.GetUTF8(), code, 8, &status);
    if (U_FAILURE(status) || length != 3)
        return NString();
    std::string text;
    for (int i = 0; i < 3; ++i)
        text += char(code[i]);
    return NString(text);
}
} // namespace

void CDLCManager::SetGameFacts(const GameFacts& facts)
{
    std::lock_guard hold(gFactsLock);
    gFacts = facts;
}

// Clears the once-per-process state, so that facts are read again, the one-time traces and the
// "DLCPreferOnFile" decision can happen again, and the next constructor looks for the log file
// once more.
void CDLCManager::ResetProcessState()
{
    {
        std::lock_guard hold(gOnceLock);
        gFactsRead = false;
    }
    gTracedBoth = false;
    gTracedNone = false;
    gPreferDecided = false;
    std::lock_guard hold(smDLCLogMutex);
    smDLCLogActive = true;
    gLogResolved = false;
    smDLCLogFile = NFile();
    smDLCLogString.clear();
}

CDLCManager::CDLCManager() : mDLCInfoList(std::make_shared<const DLCInfoList>())
{
    mRSA.SetPaddingMode(ECryptoPaddingMode(1));
    NData key;
    // When the text does not decode, no key is set.
    if (CCrypto::DecodeBase64(CVodirInfo::GetPublicKeyText(), key))
        mRSA.SetKey(key);
    // Only the first manager made in a process looks for the log file. The lock-free check skips
    // the search once logging is off.
    if (smDLCLogActive)
    {
        std::lock_guard hold(smDLCLogMutex);
        if (!gLogResolved)
        {
            gLogResolved = true;
            const GameFacts facts = GetFacts();
            const NFile folder = facts.gamePreferences ? facts.gamePreferences(NString(), false) : NFile();
            smDLCLogFile = folder.IsValid() ? folder.GetChild("DLCLog.txt") : NFile();
            smDLCLogActive = smDLCLogFile.IsFile();
        }
    }
    // sInstance points at the newest manager; the destructor clears it only when it still points
    // at this one.
    sInstance = this;
}

CDLCManager::~CDLCManager()
{
    mPListFile.reset();
    mJSONFile.reset();
    if (sInstance == this)
        sInstance = nullptr;
}

void CDLCManager::StartDownloadFiles()
{
    const NString name = GetProductInfoFileName();
    const NString url = GetProductInfoURL();
    const GameFacts facts = GetFacts();
    // Each file gets the bundled resource as a fallback, a cached copy under the preferences
    // "cache" folder, and the URL with the same extension. An empty base URL leaves the download
    // URL empty.
    const NFile cache = facts.gamePreferences ? facts.gamePreferences("cache", true) : NFile();
    const bool allowed = facts.updatesAllowed ? facts.updatesAllowed() : false;
    auto make = [&](const char* extension)
    {
        const NString file = name + extension;
        return std::make_unique<CUpdatingFile>(CFileUtilities::GetBundleResource(file, NString(), NString()),
                                               cache.IsValid() ? cache.GetChild(file) : NFile(),
                                               url.IsNotEmpty() ? url + extension : NString(), allowed, 60);
    };
    // Both waiting flags are set before the listeners are added, so a file that finished early
    // clears its flag in the loop below.
    mWaitingForPList = true;
    mPListFile = make(kDLCPListExtension);
    mWaitingForJSON = true;
    mJSONFile = make(kDLCJSONExtension);
    mPListFile->AddListener(this);
    mJSONFile->AddListener(this);
    // An update that ended before the listener was added sent its message to nobody.
    for (const CUpdatingFile* file : {mPListFile.get(), mJSONFile.get()})
        if (file->IsUpToDate() || file->HasFailed())
            OnFileFinished(file);
}

// Clears only the flag of the file given; a null pointer or any other file changes nothing.
void CDLCManager::OnFileFinished(const CUpdatingFile* file)
{
    if (file != nullptr && file == mPListFile.get())
        mWaitingForPList = false;
    if (file != nullptr && file == mJSONFile.get())
        mWaitingForJSON = false;
}

bool CDLCManager::WaitingForUpdatingFile() const
{
    return mWaitingForPList || mWaitingForJSON;
}

void CDLCManager::DoMessage(NBroadcastMsg, const void*)
{
}

// Parses only until a parse succeeds. A failed parse keeps the previous list, which starts empty,
// and leaves mUpToDate false so that the next call tries again.
std::shared_ptr<const DLCInfoList> CDLCManager::RetrieveProductIdentifiers()
{
    std::lock_guard hold(mListMutex);
    if (!mUpToDate)
    {
        std::shared_ptr<DLCInfoList> parsed;
        if (ParseDLCInfo(parsed) && parsed != nullptr)
        {
            mDLCInfoList = parsed;
            mUpToDate = true;
        }
    }
    return mDLCInfoList;
}

void CDLCManager::SetDLCInfoList(const std::shared_ptr<const DLCInfoList>& list)
{
    std::lock_guard hold(mListMutex);
    // A null list becomes an empty one, so mDLCInfoList is never null. Marking it up to date stops
    // RetrieveProductIdentifiers from replacing it with a parse.
    mDLCInfoList = list != nullptr ? list : std::make_shared<const DLCInfoList>();
    mUpToDate = true;
}

bool CDLCManager::GetDLCInfo(_DLCInfo& out, const NString& text, const DLCInfoKey& key) const
{
    // The key is range-checked before locking. The search is linear and copies the first item
    // whose value at that key equals the text.
    if (key < 0 || key >= kDLCInfoKeyCount)
        return false;
    std::lock_guard hold(mListMutex);
    for (const _DLCInfo& info : *mDLCInfoList)
    {
        if (info.values[key] == text)
        {
            out = info;
            return true;
        }
    }
    return false;
}

bool CDLCManager::AreProductIdentifiersUpToDate() const
{
    std::lock_guard hold(mListMutex);
    return mUpToDate;
}

// Returns 1 for JSON, 2 for the property list and 0 for none, from whether each updating file's
// current file exists; JSON wins when both exist.
int CDLCManager::GetDLCUpdatingFile(CUpdatingFile*& out) const
{
    out = nullptr;
    const bool plist = mPListFile != nullptr && mPListFile->GetFile().IsFile();
    const bool json = mJSONFile != nullptr && mJSONFile->GetFile().IsFile();
    if (json)
    {
        out = mJSONFile.get();
        if (plist && !gTracedBoth.exchange(true))
            TraceToFile("Both PLIST and JSON Product Identifiers files found, using JSON file", true);
        return 1;
    }
    if (plist)
    {
        out = mPListFile.get();
        return 2;
    }
    if (!gTracedNone.exchange(true))
        TraceToFile("No Product Identifiers file found", true);
    return 0;
}

bool CDLCManager::ParseDLCInfo(std::shared_ptr<DLCInfoList>& out) const
{
    CUpdatingFile* file = nullptr;
    const int form = GetDLCUpdatingFile(file);
    if (form == 0)
        return false;
    bool parsed = false;
    // The property-list path counts as parsed whatever the file holds, and gives an empty list
    // when the file is missing.
    if (form == 2)
    {
        GetDLCInfoFromPList(file->GetFile(), out);
        parsed = true;
    }
    else
    {
        parsed = GetDLCInfoFromJSON(file->GetFile(), out, mRSA);
    }
    // The item dump is framed by a header line and a footer line.
    if (TraceToFileIsActive())
    {
        TraceToFile((NString(__FILE__) + NString::Format(":%d: ", __LINE__) +
                     "-------- DLC info after DLC info file parse -------\n")
                        .GetUTF8(),
                    false);
        if (parsed && out != nullptr)
            TraceProductInfoToFile(*out);
        TraceToFile((NString(__FILE__) + NString::Format(":%d: ", __LINE__) +
                     "-----------------------------------------")
                        .GetUTF8(),
                    true);
    }
    return parsed;
}

// For example, the base "dlc_ios" with version 2.3.0 gives "dlc_ios_2_3", and 2.3.1 gives
// "dlc_ios_2_3_1".
NString CDLCManager::GetProductInfoFileName()
{
    const NString base = GetBaseName();
    if (base.IsEmpty())
        return NString();
    CVodirInfo* info = CVodirInfo::Get();
    const CVersionInfo version(info != nullptr ? info->GetVersionShort() : NString());
    NString name = base + NString::Format("_%u_%u", unsigned(version.GetMajor()), unsigned(version.GetMinor()));
    if (version.GetPatch() != 0)
        name += NString::Format("_%u", unsigned(version.GetPatch()));
    return name;
}

// The URL holds no extension, because StartDownloadFiles adds one for each file. A host name under
// the app's current-user registry key replaces the base's host.
NString CDLCManager::GetProductInfoURL()
{
    const NString name = GetProductInfoFileName();
    if (name.IsEmpty())
        return NString();
    const GameFacts facts = GetFacts();
    const NString base = facts.updateURLBase ? facts.updateURLBase() : NString();
    CVodirURL url(base);
    if (!url.IsValid())
        return NString();
    const NString appKey = Brixwin::GetBrixAppRegistryKey();
    if (Brixwin::HasBrixRegistryValue(appKey, kRegValueAutoUpdateHostNameDLC, HKEY_CURRENT_USER))
        url.SetHostName(GetBrixRegistryString(appKey, kRegValueAutoUpdateHostNameDLC, HKEY_CURRENT_USER));
    url.AppendPath(name);
    return url.GetAsString();
}

bool CDLCManager::GetDLCInfoFromJSON(const NFile& file, std::shared_ptr<DLCInfoList>& out, CCryptoRSA& rsa)
{
    if (!file.IsFile())
        return false;
    NData data;
    NData signature;
    // The file must end in a signature of exactly kDLCSignatureLength bytes that verifies over the
    // data. Otherwise the result is false and out is left untouched.
    if (CFileUtilities::ReadDataAndSignature(file, data, signature, kDLCSignatureLength) != kNoErr ||
        signature.GetSize() != kDLCSignatureLength || !rsa.Verify(signature, data))
        return false;
    return ParseJSONFile(data, out);
}

bool CDLCManager::ParseJSONFile(const NData& data, std::shared_ptr<DLCInfoList>& out)
{
    ReadOnceFacts();
    const NVariant decoded = NJSONEncoder::Decode(data);
    const NDictionary* rootPointer = decoded.GetValue<NDictionary>();
    // The root is a dictionary of items keyed by member name. Any other root gives an empty list,
    // and the result is still true.
    const NDictionary root = rootPointer != nullptr ? *rootPointer : NDictionary();
    ListBuilder list(root.GetSize());
    for (const NString& member : root.GetKeys())
    {
        const NDictionary item = root.GetValueDictionary(member);
        if (item.IsEmpty())
            continue;
        // SKUs are texts read as integers. For example, ["6", "13"] keeps the item only for Steam
        // or Linux builds, and an item without SKUs is kept for every build.
        const std::vector<NString> skus = GetTexts(item, "SKUs");
        if (!skus.empty())
        {
            bool matches = false;
            for (const NString& sku : skus)
            {
                NNumber number;
                matches = matches || (number.SetValue(sku) && number.IsInteger() &&
                                      number.GetInt64() == gDeliveryMethod);
            }
            if (!matches)
                continue;
        }
        const NString id = UnescapeNewlines(GetText(item, "ID"));
        _DLCInfo& info = list.FindOrAppend(id);
        FillSimpleAndLocalised(info, item, false);
        // The parent gets its sub-items joined by spaces. Each sub-item other than the parent gets
        // the parent's identifier added to its ContainedIn, and an unknown sub-item is created as
        // a placeholder.
        if (item.HasKey("SubItemsIDs"))
        {
            const std::vector<NString> subItems = GetTexts(item, "SubItemsIDs");
            info.values[kDLCInfoSubItems] = Join(subItems);
            for (const NString& sub : subItems)
                if (sub != id)
                    AppendWord(list.FindOrAppend(sub).values[kDLCInfoContainedIn], id);
        }
        // FindOrAppend may have moved the items: look this one up again.
        _DLCInfo& item2 = list.FindOrAppend(id);
        if (item.HasKey("EquivalentExternalProducts"))
            item2.values[kDLCInfoEquivalentExternalProducts] = Join(GetTexts(item, "EquivalentExternalProducts"));
        if (item.HasKey("SteamIDs"))
        {
            const std::vector<NString> ids = GetTexts(item, "SteamIDs");
            for (const NString& text : ids)
            {
                // Only all-digit texts of 1 to 10 characters that fit 32 bits become numbers, so
                // "4294967296" is dropped. The text field still joins every non-empty entry.
                const std::string& digits = text.GetStdString();
                if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
                if (value <= 0xFFFFFFFFull)
                    item2.steamIDs.push_back(uint32_t(value));
            }
            item2.values[kDLCInfoSteamIDs] = Join(ids);
        }
        if (item.HasKey("Categories"))
            item2.values[kDLCInfoCategories] = Join(GetTexts(item, "Categories"));
        if (item.HasKey("Requires"))
        {
            // The item itself is left out and the trailing space is removed. For example, an item
            // "A" with ["A", "B", "C"] gives "B C".
            NString required;
            for (const NString& entry : GetTexts(item, "Requires"))
                if (entry != id)
                    required += entry + " ";
            std::string trimmed = required.GetStdString();
            while (!trimmed.empty() && trimmed.back() == ' ')
                trimmed.pop_back();
            item2.values[kDLCInfoRequires] = NString(trimmed);
        }
        // A text "true" sets the value. When the key is absent, an existing true value is written
        // again. Any other case deletes the value from the app's current-user key.
        if (!gPreferDecided.exchange(true))
        {
            CVodirGameProperties* properties = CVodirGameProperties::Get();
            if (GetText(item, "PreferFileStrings") == "true")
                properties->SetRegistryValueInternal("DLCPreferOnFile", NVariant(true));
            else if (!item.HasKey("PreferFileStrings") && properties->HasRegistryValue("DLCPreferOnFile") &&
                     properties->GetRegistryBoolean("DLCPreferOnFile"))
                properties->SetRegistryValueInternal("DLCPreferOnFile", NVariant(true));
            else
                Brixwin::DeleteBrixRegistryValue(Brixwin::GetBrixAppRegistryKey(), "DLCPreferOnFile",
                                                 HKEY_CURRENT_USER);
        }
        // The localised texts use the language read in ReadOnceFacts.
        FillSimpleAndLocalised(item2, item, true);
        // A free item gets "0.0" unless a price is already set.
        if (GetText(item, "IsFree") == "true" && item2.values[kDLCInfoPrice].IsEmpty())
            item2.values[kDLCInfoPrice] = "0.0";
        // An empty second name takes the first.
        if (item2.values[kDLCInfoName2].IsEmpty())
            item2.values[kDLCInfoName2] = item2.values[kDLCInfoName];
    }
    out = list.Finish();
    return true;
}

bool CDLCManager::GetDLCInfoFromPList(const NFile& file, std::shared_ptr<DLCInfoList>& out)
{
    ReadOnceFacts();
    return ParsePList(file.IsFile() ? NPropertyList::Decode(file.GetData()) : NVariant(), out);
}

bool CDLCManager::ParsePList(const NVariant& decoded, std::shared_ptr<DLCInfoList>& out)
{
    ReadOnceFacts();
    const NDictionary* rootPointer = decoded.GetValue<NDictionary>();
    const NDictionary root = rootPointer != nullptr ? *rootPointer : NDictionary();
    // Items come from the "DLC" array. A missing root or array gives an empty list, and the result
    // is still true.
    const NArray items = root.GetValueArray("DLC");
    ListBuilder list(items.GetSize());
    const NLocale locale = NLocale::GetCurrent();
    const NString localeName = locale.GetIdentifier();
    items.ForEach(
        [&](size_t, const NVariant& value)
        {
            const NDictionary* itemPointer = value.GetValue<NDictionary>();
            if (itemPointer == nullptr || itemPointer->IsEmpty())
                return;
            const NDictionary& item = *itemPointer;
            const NArray skus = item.GetValueArray("SKUs");
            if (!skus.IsEmpty())
            {
                bool matches = false;
                skus.ForEach(
                    [&matches](size_t, const NVariant& sku)
                    {
                        // Unlike JSON, a SKU must be a plain number here, so a text "6" never
                        // matches.
                        const std::optional<NNumber> number = PlainNumber(sku);
                        matches = matches || (number && number->IsInteger() && number->GetInt64() == gDeliveryMethod);
                    });
                if (!matches)
                    return;
            }
            const NString id = UnescapeNewlines(GetText(item, "ID"));
            FillSimpleAndLocalised(list.FindOrAppend(id), item, false);
            const std::vector<NString> subItems = GetTexts(item, "SubItemsIDs");
            if (!subItems.empty())
            {
                NString all;
                // Unlike the JSON path, an item that lists itself here adds its own identifier to
                // its ContainedIn.
                for (size_t i = 0; i < subItems.size(); ++i)
                    all += (i == 0 ? NString() : NString(" ")) + subItems[i];
                list.FindOrAppend(id).values[kDLCInfoSubItems] = all;
                for (const NString& sub : subItems)
                    AppendWord(list.FindOrAppend(sub).values[kDLCInfoContainedIn], id);
            }
            _DLCInfo& info = list.FindOrAppend(id);
            FillSimpleAndLocalised(info, item, true);
            // The price is looked up under the locale's currency first. Otherwise PriceDefaults
            // maps the country code, or "Fallback", to a currency. For example, with en_GB, no GBP
            // price and PriceDefaults {"GB": "EUR"}, the EUR amount is formatted for en_GB. With
            // no price found, the value stays as it was.
            const NDictionary prices = item.GetValueDictionary("Price");
            if (!prices.IsEmpty())
            {
                NString currency = GetLocaleCurrency(localeName);
                std::optional<NNumber> price = PlainNumber(prices.GetValue(currency));
                if (!price)
                {
                    const NDictionary defaults = item.GetValueDictionary("PriceDefaults");
                    if (!defaults.IsEmpty())
                    {
                        currency = defaults.GetValueString(locale.GetCountryCode());
                        if (currency.IsEmpty())
                            currency = defaults.GetValueString("Fallback");
                        price = PlainNumber(prices.GetValue(currency));
                    }
                }
                if (price)
                    info.values[kDLCInfoPrice] = FormatCurrency(price->GetFloat64(), currency, localeName);
            }
            if (info.values[kDLCInfoName2].IsEmpty())
                info.values[kDLCInfoName2] = info.values[kDLCInfoName];
        });
    out = list.Finish();
    return true;
}

NString CDLCManager::DecodeXMLEntities(const NString& text)
{
    const std::string& source = text.GetStdString();
    // Text without '&' is returned unchanged.
    if (source.find('&') == std::string::npos)
        return text;
    static const std::pair<const char*, char> kEntities[] = {
        {"&quot;", '"'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&lt;", '<'},  {"&gt;", '>'},
        {"&#34;", '"'},  {"&#38;", '&'}, {"&#39;", '\''},  {"&#60;", '<'}, {"&#62;", '>'},
    };
    std::string result;
    result.reserve(source.size());
    // Decodes in one pass from left to right, so "&amp;lt;" becomes "&lt;" and not "<". An unknown
    // entity is copied as it stands.
    for (size_t at = 0; at < source.size();)
    {
        bool replaced = false;
        if (source[at] == '&')
        {
            for (const auto& [entity, character] : kEntities)
            {
                if (source.compare(at, std::char_traits<char>::length(entity), entity) == 0)
                {
                    result += character;
                    at += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            result += source[at++];
    }
    return NString(result);
}

bool CDLCManager::TraceToFileIsActive()
{
    // A lock-free read, so callers can skip building trace text when logging is off.
    return smDLCLogActive;
}

// Appends to the shared buffer and rewrites the whole log file from it, so the file holds every
// line since the start or the last reset.
void CDLCManager::TraceToFile(const char* text, bool newline)
{
    if (!smDLCLogActive)
        return;
    std::lock_guard hold(smDLCLogMutex);
    smDLCLogString += text;
    if (newline)
        smDLCLogString += "\n";
    if (smDLCLogFile.IsValid())
        NFile(smDLCLogFile).SetData(NData(smDLCLogString.size(), smDLCLogString.data()));
}

// Each item follows a separator line, with its non-empty values one per line.
void CDLCManager::TraceProductInfoToFile(const DLCInfoList& list)
{
    if (!smDLCLogActive)
        return;
    std::lock_guard hold(smDLCLogMutex);
    for (const _DLCInfo& info : list)
    {
        smDLCLogString += "---- DLC----\n";
        for (const NString& value : info.values)
            if (value.IsNotEmpty())
                smDLCLogString += value.GetStdString() + "\n";
    }
    if (smDLCLogFile.IsValid())
        NFile(smDLCLogFile).SetData(NData(smDLCLogString.size(), smDLCLogString.data()));
}

/*
 * Builds the application information dictionary mInfo and answers typed queries on it. The
 * constructor reads VodirInfo.json, which is accepted only when its trailing RSA signature
 * verifies against the override key or the built-in key. Any section the file lacks is then filled
 * from the bundle's info dictionary, BuildTag.txt, Documentation.plist and LanguageSupport.plist.
 * The accessors read one section at a time and fall back to empty text, false or an empty array.
 * The delivery method comes from the instance unless it is unknown, and then from a build-wide
 * setting.
 */
#include "Application/CVodirInfo.h"

#include <memory>

#include "Crypto/CCryptoRSA.h"
#include "Files/CVodirBundle.h"
#include "Strings/CVodirStrings.h"

#include "NJSONEncoder.h"
#include "NNumber.h"
#include "NPropertyList.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace
{
// The build's key for signed information files and the downloadable-content catalogue (2048-bit RSA, DER
// SubjectPublicKeyInfo).
constexpr const char* kVodirInfoPublicKey =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAl/sC+PLeXNGX8rTdpprF1Z21FBuz7NaIptxoy/EJdLCK0i9LnEonhW/"
    "s5krrev4ep3tm0/6u9B4SnQ9O023qUnMoJLpb217FoI30pPYHUt0QIZwdIk9XQtt0FOgDUTqs3uA4SEOzM35Mv/"
    "Du5ojR1iDvLm+"
    "c1IdjVCCiy7UMBazuAUoVtwwkzdkXYA0W0jaGGnArHre256aWlEmt3fQsJB2KEiyk2L7PMkfMQpBJoqRPkGqLHWobOXzF3wWmaPoGda8"
    "suwPYPC6UmarK91Noo3XIM+4OEfJGPphIpxAoMCVQ8wU6UWTRA0yJJeRUb6hthSGzfUtB1TUGVnDO7FdniwIDAQAB";

// Guards gPublicKey only; the delivery method is an atomic and needs no lock.
std::mutex gSettingsLock;
NString gPublicKey;
// Holds iOS until SetBuildDeliveryMethod changes it; GetDeliveryMethod reads it only when the
// instance's own method is unknown.
std::atomic<int32_t> gBuildDeliveryMethod{kDeliveryMethodiOS};

NString GetPublicKey()
{
    std::lock_guard hold(gSettingsLock);
    // An empty override falls back to the built-in key. A copy is returned, so signature checks
    // run without holding the lock.
    return gPublicKey.IsEmpty() ? NString(kVodirInfoPublicKey) : gPublicKey;
}

// The view does not own the bytes, so the NData must outlive it.
std::string_view View(const NData& data)
{
    return std::string_view(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

// Copies the bytes in [start, end), which requires start <= end.
NData Slice(std::string_view bytes, size_t start, size_t end)
{
    return NData(end - start, bytes.data() + start);
}

// The header's words: trimmed, split at single spaces, an empty first or last piece dropped.
std::vector<std::string> HeaderWords(std::string_view text)
{
    // For example, "  V1 SIGNED\r\n" trims to "V1 SIGNED" and gives ["V1", "SIGNED"]. A double
    // space gives an empty word in the middle, which is kept, and a tab between words does not
    // split them.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    std::vector<std::string> words;
    size_t start = 0;
    while (true)
    {
        const size_t space = text.find(' ', start);
        words.emplace_back(
            text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    // After trimming, the first piece can be empty only when the text is empty; the single empty
    // word is then removed, leaving no words.
    if (!words.empty() && words.front().empty())
        words.erase(words.begin());
    if (!words.empty() && words.back().empty())
        words.pop_back();
    return words;
}

// The pointer refers into value, which is why callers keep the variant in a named local while they
// use the result.
const NDictionary* AsDictionary(const NVariant& value)
{
    return value.GetValue<NDictionary>();
}

struct DeliveryWords
{
    const char* name;
    const char* sku;
    const char* urlSku;
};

// FindDeliveryWords indexes this table by the method number, so the row order must follow the
// DeliveryMethod values. Each row holds the display name, the SKU and the SKU used in URLs.
constexpr DeliveryWords kDeliveryWords[] = {
    {"DVD", "dvd", "dvd"},
    {"Download", "drm", "drm"},
    {"AppStore", "mas", "mas"},
    {"LegacyDVD", "legacy", "legacy"},
    {"Unknown", "unknown", "unknown"},
    {"AppStoreShim", "shim", "shim"},
    {"Steam", "stm", "unknown"},
    {"Origin", "", ""},
    {"Unlocked", "", ""},
    {"iOS", "ios", "ios"},
    {"Fuze", "fuze", "fuze"},
    {"Android", "android", "android"},
    {"tvOS", "tvas", "tvas"},
    {"", "nepal", "linux"},
    {"Switch", "switch", "switch"},
    {"Count", "", ""},
};

const DeliveryWords* FindDeliveryWords(int32_t method)
{
    // Negative methods and methods above kDeliveryMethodCount give null, and the callers then
    // return "Invalid" or empty text.
    if (method < 0 || method > kDeliveryMethodCount)
        return nullptr;
    return &kDeliveryWords[method];
}
} // namespace

CVodirInfo* CVodirInfo::sInstance = nullptr;

CVodirInfo* CVodirInfo::Get()
{
    // Every instance made here stays owned for the process: a caller may still hold one that
    // SetInstance has since replaced.
    static std::vector<std::unique_ptr<CVodirInfo>> sMade;
    // The constructor runs LoadData, so the first Get reads all the resource files.
    if (sInstance == nullptr)
    {
        sMade.push_back(std::make_unique<CVodirInfo>());
        sInstance = sMade.back().get();
    }
    return sInstance;
}

CVodirInfo::CVodirInfo()
{
    LoadData();
}

void CVodirInfo::SetBuildDeliveryMethod(DeliveryMethod method)
{
    gBuildDeliveryMethod = method;
}

NString CVodirInfo::GetPublicKeyText()
{
    return GetPublicKey();
}

void CVodirInfo::SetPublicKey(const NString& base64)
{
    std::lock_guard hold(gSettingsLock);
    gPublicKey = base64;
}

DeliveryMethod CVodirInfo::GetDeliveryMethod() const
{
    // An instance whose own method is known ignores the build-wide setting.
    if (mDeliveryMethod != kDeliveryMethodUnknown)
        return DeliveryMethod(mDeliveryMethod);
    return DeliveryMethod(gBuildDeliveryMethod.load());
}

NString CVodirInfo::GetDeliveryMethodString(int32_t method)
{
    const DeliveryWords* words = FindDeliveryWords(method);
    return words != nullptr ? NString(words->name) : NString("Invalid");
}

NString CVodirInfo::GetSKUName(int32_t method)
{
    const DeliveryWords* words = FindDeliveryWords(method);
    return words != nullptr ? NString(words->sku) : NString();
}

NString CVodirInfo::GetURLSKUName(int32_t method)
{
    const DeliveryWords* words = FindDeliveryWords(method);
    return words != nullptr ? NString(words->urlSku) : NString();
}

void CVodirInfo::LoadData()
{
    LoadVodirInfoData();

    // A present InfoPlist section is kept, but an empty DeliveryMethod in it is filled from the
    // bundle's VodirVersionType. The section is a copy, so it must be written back into mInfo.
    if (mInfo.HasKey("InfoPlist"))
    {
        NDictionary section = mInfo.GetValueDictionary("InfoPlist");
        if (section.GetValueString("DeliveryMethod").IsEmpty())
        {
            section.SetValue("DeliveryMethod",
                             NVariant(CVodirBundle(NFile()).GetInfoString("VodirVersionType")));
            mInfo.SetValue("InfoPlist", NVariant(section));
        }
    }
    else
        LoadInfoPlistData();
    // Each remaining section is loaded only when the signed file did not already supply it.
    if (!mInfo.HasKey("BuildTag"))
        LoadBuildTagData();
    if (!mInfo.HasKey("Documentation"))
        LoadDocumentationData();
    if (!mInfo.HasKey("LanguageSupport"))
        LoadLanguageSupportData();
}

bool CVodirInfo::ReadSignedPayload(const NData& file, NData& payload)
{
    const std::string_view bytes = View(file);
    size_t start = 0;
    // Without the magic prefix, the whole file before the signature is the payload. With the
    // prefix, the header runs to the end marker, its first word must be "V1", and some later word
    // must be "SIGNED".
    if (bytes.substr(0, kVodirInfoMagicLength) == kVodirInfoMagic)
    {
        // A header without its end marker is ignored like a failed signature.
        const size_t end = bytes.find(kVodirInfoEndHeader, kVodirInfoMagicLength);
        if (end == std::string_view::npos)
            return false;
        const std::vector<std::string> words =
            HeaderWords(bytes.substr(kVodirInfoMagicLength, end - kVodirInfoMagicLength));
        bool isSigned = false;
        for (size_t i = 1; i < words.size(); i++)
            isSigned = isSigned || words[i] == "SIGNED";
        if (words.empty() || words[0] != "V1" || !isSigned)
            return false;
        start = end + std::string_view(kVodirInfoEndHeader).size();
    }
    // Too short to hold the signature after the payload's start: ignored as well.
    if (bytes.size() < kVodirInfoSignatureLength || bytes.size() - kVodirInfoSignatureLength < start)
        return false;
    const size_t signatureStart = bytes.size() - kVodirInfoSignatureLength;
    const NData body = Slice(bytes, start, signatureStart);
    const NData signature = Slice(bytes, signatureStart, bytes.size());

    NData key;
    if (!CCrypto::DecodeBase64(GetPublicKey(), key))
        return false;
    CCryptoRSA rsa;
    rsa.SetKey(key);
    rsa.SetPaddingMode(kECryptoPaddingModePKCS1);
    // The check is PKCS#1 RSA verification over the body alone, and any header is excluded.
    if (!rsa.Verify(signature, body))
        return false;
    // The payload is written only on success, so a failed check leaves the caller's value
    // untouched.
    payload = body;
    return true;
}

void CVodirInfo::LoadVodirInfoData()
{
    const NFile file = VodirResource("VodirInfo.json");
    // A missing, empty or unverified file leaves mInfo unchanged, and valid JSON that is not a
    // dictionary clears it.
    if (!file.IsFile())
        return;
    const NData data = file.GetData();
    NData payload;
    if (data.GetSize() == 0 || !ReadSignedPayload(data, payload))
        return;
    const NVariant document = NJSONEncoder::Decode(payload);
    if (const NDictionary* info = AsDictionary(document))
        mInfo = *info;
    else
        mInfo = NDictionary();
}

void CVodirInfo::LoadInfoPlistData()
{
    const CVodirBundle bundle{NFile()};
    NDictionary section = bundle.GetInfoDictionary(NString());
    // Each alias is written over any key of the same name copied from the bundle dictionary.
    const std::pair<const char*, const char*> aliases[] = {
        {"AppID", "VodirAppID"},
        {"DeliveryMethod", "VodirVersionType"},
        {"DevName", "DevGameName"},
        {"ExecutableName", "CFBundleExecutable"},
        {"Identifier", "CFBundleIdentifier"},
        {"Languages", "VodirLanguages"},
        {"ProductName", "CFBundleName"},
        {"Version", "CFBundleVersion"},
        {"VersionShort", "CFBundleShortVersionString"},
        {"VersionSuffix", "VodirVersionSuffix"},
    };
    for (const auto& [alias, key] : aliases)
        section.SetValue(alias, NVariant(bundle.GetInfoString(key)));
    mInfo.SetValue("InfoPlist", NVariant(section));
}

void CVodirInfo::LoadBuildTagData()
{
    NDictionary tag;
    const NFile file = VodirResource("BuildTag.txt");
    const NData data = file.IsFile() ? file.GetData() : NData();
    std::string_view text = View(data);
    // A missing or empty file yields a BuildTag section with no keys at all, rather than keys
    // holding empty texts.
    if (!text.empty())
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (true)
        {
            // Lines split only at '\n'. For example, "r7\nbuilder\n" gives ["r7", "builder", ""],
            // the trailing empty line is dropped, and User is then empty.
            const size_t newline = text.find('\n', start);
            lines.emplace_back(text.substr(start, newline == std::string_view::npos ? std::string_view::npos
                                                                                    : newline - start));
            if (newline == std::string_view::npos)
                break;
            start = newline + 1;
        }
        if (!lines.empty() && lines.front().empty())
            lines.erase(lines.begin());
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();
        // Missing lines give empty texts.
        const char* keys[] = {"DataRevision", "Date", "User"};
        for (size_t i = 0; i < 3; i++)
            tag.SetValue(keys[i], NVariant(NString(i < lines.size() ? lines[i] : std::string())));
    }
    mInfo.SetValue("BuildTag", NVariant(tag));
}

void CVodirInfo::LoadDocumentationData()
{
    NDictionary documentation;
    const NVariant list = NPropertyList::Load(VodirResource("Documentation.plist"));
    if (const NDictionary* root = AsDictionary(list); root != nullptr && !root->IsEmpty())
    {
        documentation = *root;
        // This is forced false whatever the plist says, so only the signed file can enable remote
        // documents.
        documentation.SetValue("UseRemoteDocs", NVariant(false));
        const NArray entries = root->GetValueArray("Documentation");
        NDictionary documents;
        const char* names[] = {"faq", "manual", "readme"};
        for (size_t i = 0; i < 3; i++)
        {
            // The first three entries map to faq, manual and readme in that order; an entry that
            // is not a dictionary gives an empty one.
            const NVariant entry = entries.GetValue(i);
            const NDictionary* item = AsDictionary(entry);
            documents.SetValue(names[i], NVariant(item != nullptr ? *item : NDictionary()));
        }
        documentation.SetValue("Documents", NVariant(documents));
    }
    mInfo.SetValue("Documentation", NVariant(documentation));
}

void CVodirInfo::LoadLanguageSupportData()
{
    NDictionary support;
    const NFile file = VodirResource("LanguageSupport.plist");
    if (file.IsFile())
    {
        const NVariant list = NPropertyList::Load(file);
        NArray root;
        // The root may be a dictionary holding a "root" array or a bare array; anything else
        // leaves root empty and the section empty.
        if (const NDictionary* top = AsDictionary(list))
            root = top->GetValueArray("root");
        else if (const NArray* array = list.GetValue<NArray>())
            root = *array;
        root.ForEach(
            [&support](size_t, const NVariant& value)
            {
                const NDictionary* entry = AsDictionary(value);
                if (entry == nullptr)
                    return;
                const NString title = entry->GetValueString("Title");
                // Entries without a title are dropped, and a repeated title overwrites the earlier
                // one.
                if (!title.IsEmpty())
                    support.SetValue(title, NVariant(entry->GetValueArray("Languages")));
            });
    }
    mInfo.SetValue("LanguageSupport", NVariant(support));
}

NString CVodirInfo::GetValueFromDictionary(const NString& section, const NString& key) const
{
    const NVariant value = mInfo.GetValue(section);
    const NDictionary* dictionary = AsDictionary(value);
    if (dictionary == nullptr)
        return NString();
    const NVariant item = dictionary->GetValue(key);
    const NString* text = item.GetValue<NString>();
    // A non-string value, such as a number, gives empty text rather than being converted.
    return text != nullptr ? *text : NString();
}

std::vector<NString> CVodirInfo::GetDictionaryKeys(const NString& section) const
{
    const NVariant value = mInfo.GetValue(section);
    const NDictionary* dictionary = AsDictionary(value);
    return dictionary != nullptr ? dictionary->GetKeys() : std::vector<NString>();
}

bool CVodirInfo::GetBooleanValue(const NString& section, const NString& key, bool& out) const
{
    const NVariant value = mInfo.GetValue(section);
    const NDictionary* dictionary = AsDictionary(value);
    // Only a boolean or the exact strings "true" and "false" are accepted. Any other value returns
    // false and leaves out untouched.
    if (dictionary == nullptr || dictionary->IsEmpty() || !dictionary->HasKey(key))
        return false;
    const NVariant item = dictionary->GetValue(key);
    if (const bool* flag = item.GetValue<bool>())
    {
        out = *flag;
        return true;
    }
    if (const NString* text = item.GetValue<NString>())
    {
        if (*text == "true" || *text == "false")
        {
            out = *text == "true";
            return true;
        }
    }
    return false;
}

NString CVodirInfo::GetProductDisplayName() const
{
    return CVodirStrings::Get().GetString("GameInfo.AppDisplayName");
}

NString CVodirInfo::GetGameEdition() const
{
    const NString edition = GetValueFromDictionary("InfoPlist", "GameEdition");
    // A missing or empty GameEdition counts as the standard edition.
    return edition.IsEmpty() ? GetStandardEdition() : edition;
}

NString CVodirInfo::GetGameProductCode() const
{
    const NString edition = GetGameEdition();
    // For example, the code "ABC" with the edition "Gold" gives "ABCGold", while the standard
    // edition gives "ABC" alone.
    return edition == GetStandardEdition() ? GetGameCode() : GetGameCode() + edition;
}

NString CVodirInfo::GetBuildTagIntegerValue(const NString& key) const
{
    const NVariant value = mInfo.GetValue("BuildTag");
    const NDictionary* dictionary = AsDictionary(value);
    if (dictionary == nullptr)
        return NString();
    const NVariant item = dictionary->GetValue(key);
    if (const NString* text = item.GetValue<NString>())
        return *text;
    // Numbers are formatted as signed 64-bit decimals and booleans give empty text. BuildTag.txt
    // only ever supplies strings, so numbers can come only from the signed file.
    if (item.IsNumeric() && !item.IsType<bool>())
    {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%" PRId64, item.GetNumber()->GetInt64());
        return NString(buffer);
    }
    return NString();
}

bool CVodirInfo::GetUseRemoteDocs() const
{
    bool value = false;
    return GetBooleanValue("Documentation", "UseRemoteDocs", value) && value;
}

std::vector<NString> CVodirInfo::GetDocumentationIDs() const
{
    const NDictionary documentation = mInfo.GetValueDictionary("Documentation");
    return documentation.GetValueDictionary("Documents").GetKeys();
}

NString CVodirInfo::GetDocumentName(const NString& id) const
{
    const NDictionary documentation = mInfo.GetValueDictionary("Documentation");
    return documentation.GetValueDictionary("Documents")
        .GetValueDictionary(id)
        .GetValueString("DocumentName");
}

std::vector<NString> CVodirInfo::GetLanguageSupportTitles() const
{
    std::vector<NString> titles;
    const NVariant order = mInfo.GetValue("LanguageSupportOrder");
    // LoadLanguageSupportData never writes LanguageSupportOrder, so only the signed file sets an
    // explicit order. Non-string entries in it are skipped, and an absent or empty order falls
    // back to the LanguageSupport keys.
    if (const NArray* array = order.GetValue<NArray>(); array != nullptr && !array->IsEmpty())
    {
        array->ForEach(
            [&titles](size_t, const NVariant& value)
            {
                if (const NString* text = value.GetValue<NString>())
                    titles.push_back(*text);
            });
        return titles;
    }
    return GetDictionaryKeys("LanguageSupport");
}

NArray CVodirInfo::GetLanguageSupportArray(const NString& title) const
{
    const NVariant value = mInfo.GetValue("LanguageSupport");
    const NDictionary* dictionary = AsDictionary(value);
    if (dictionary == nullptr)
        return NArray();
    const NVariant item = dictionary->GetValue(title);
    const NArray* array = item.GetValue<NArray>();
    // An unknown title, or one whose value is not an array, gives an empty array.
    return array != nullptr ? *array : NArray();
}

bool CVodirInfo::GetFeature(const NString& name) const
{
    bool value = false;
    // No loader fills a Features section, so every feature reads false unless the signed file
    // provides one.
    return GetBooleanValue("Features", name, value) && value;
}

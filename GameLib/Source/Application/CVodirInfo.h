#pragma once

#include <functional>

#include "Application/DeliveryMethod.h"
#include "Files/VodirResource.h"

#include "NArray.h"
#include "NData.h"
#include "NDictionary.h"
#include "NFile.h"
#include "NString.h"

#include <vector>

inline constexpr const char* kVodirInfoMagic = "VODIR_HEADER";
inline constexpr size_t kVodirInfoMagicLength = 12;
inline constexpr const char* kVodirInfoEndHeader = "END_HEADER";
inline constexpr size_t kVodirInfoSignatureLength = 256;

// The build's read-only facts about itself: a signed "VodirInfo.json" when its signature holds, else (per
// section) the bundle's information dictionary, "BuildTag.txt", "Documentation.plist" and
// "LanguageSupport.plist". Loaded once, at construction.
class CVodirInfo
{
  public:
    static CVodirInfo* Get();

    // Loads from the main bundle now; Get() keeps one of these for the process.
    CVodirInfo();
    // Holds the given information dictionary as it stands.
    explicit CVodirInfo(const NDictionary& info) : mInfo(info) {}
    // Replaces the process's instance (null: the next Get loads again); the caller keeps ownership.
    static void SetInstance(CVodirInfo* info) { sInstance = info; }
    // The process's instance without making one; null when there is none yet.
    static CVodirInfo* PeekInstance() { return sInstance; }
    virtual ~CVodirInfo() = default;

    bool IsDeliveryMethod(DeliveryMethod method) const { return GetDeliveryMethod() == method; }
    DeliveryMethod GetDeliveryMethod() const;

    NString GetValueFromDictionary(const NString& section, const NString& key) const;
    std::vector<NString> GetDictionaryKeys(const NString& section) const;
    bool GetBooleanValue(const NString& section, const NString& key, bool& out) const;

    NString GetProductDisplayName() const;
    NString GetPlatformPrefix() const { return "iOS"; }
    NString GetDevName() const { return GetValueFromDictionary("InfoPlist", "DevName"); }
    NString GetAppID() const { return GetValueFromDictionary("InfoPlist", "AppID"); }
    NString GetIdentifier() const { return GetValueFromDictionary("InfoPlist", "Identifier"); }
    NString GetGameCode() const { return GetValueFromDictionary("InfoPlist", "GameCode"); }
    NString GetGameEdition() const;
    NString GetStandardEdition() const { return "standard"; }
    NString GetGameProductCode() const;
    NString GetVodirNetCode() const { return GetValueFromDictionary("InfoPlist", "VodirNetCode"); }
    NString GetVersion() const { return GetValueFromDictionary("InfoPlist", "Version"); }
    NString GetVersionShort() const { return GetValueFromDictionary("InfoPlist", "VersionShort"); }
    NString GetVersionSuffix() const { return GetValueFromDictionary("InfoPlist", "VersionSuffix"); }
    NString GetBuildUser() const { return GetValueFromDictionary("BuildTag", "User"); }
    NString GetBuildDate() const { return GetValueFromDictionary("BuildTag", "Date"); }
    NString GetBuildID() const { return GetBuildTagIntegerValue("BuildID"); }
    NString GetBuildDevRevision() const { return GetBuildTagIntegerValue("DevRevision"); }
    NString GetBuildDataRevision() const { return GetBuildTagIntegerValue("DataRevision"); }
    NString GetBuildTagIntegerValue(const NString& key) const;
    bool GetUseRemoteDocs() const;
    std::vector<NString> GetDocumentationIDs() const;
    NString GetDocumentName(const NString& id) const;
    NString GetURLAccessID(const NString& name) const
    {
        return GetValueFromDictionary("Documentation", name);
    }
    std::vector<NString> GetLanguageSupportTitles() const;
    NArray GetLanguageSupportArray(const NString& title) const;
    bool GetFeature(const NString& name) const;
    NString GetDeliveryMethodString() const { return GetDeliveryMethodString(GetDeliveryMethod()); }
    NString GetSKUName() const { return GetSKUName(GetDeliveryMethod()); }
    NString GetURLSKUName() const { return GetURLSKUName(GetDeliveryMethod()); }

    // The three words of a delivery method.
    static NString GetDeliveryMethodString(int32_t method);
    static NString GetSKUName(int32_t method);
    static NString GetURLSKUName(int32_t method);

    // The build's own delivery method (iOS unless the build says otherwise), answered while the loaded one is
    // unknown.
    static void SetBuildDeliveryMethod(DeliveryMethod method);
    // The public key (base64 of a DER SubjectPublicKeyInfo) that signed information files must match; tests
    // install their own. An empty text restores the built-in key.
    static void SetPublicKey(const NString& base64);
    // The key in force (the installed one, else the built-in one), as base64 text.
    static NString GetPublicKeyText();

    // What the game object knows for the information string.
    struct InfoStringFacts
    {
        std::vector<NString> buildLines;
        NString appVersion;
        NString osName;
        NString osVersion;
        NString osBuild;
        int32_t language = 0;
        bool hasAccount = false;
        NString accountName;
        bool loggedIn = false;
    };
    using InfoStringFactsProvider = std::function<InfoStringFacts()>;
    // The game object installs its provider; without one the facts are empty.
    static void SetInfoStringFactsProvider(InfoStringFactsProvider provider);

    // The system-information text that crash reports carry, built fresh.
    NString GenerateInfoString() const;
    // The same text from given facts and checksum.
    NString FormatInfoString(const InfoStringFacts& facts, uint32_t checksum) const;
    // Adler-32 of a file's bytes from the running value 0; 0 when it cannot be read.
    static uint32_t GetFileChecksum(const NFile& file);

    // The whole information dictionary.
    const NDictionary& GetInfo() const { return mInfo; }

    // The payload of a signed information file, or an empty block when it is not signed or the signature
    // fails. Never reads outside `file`.
    static bool ReadSignedPayload(const NData& file, NData& payload);

  private:
    void LoadData();
    void LoadVodirInfoData();
    void LoadInfoPlistData();
    void LoadBuildTagData();
    void LoadDocumentationData();
    void LoadLanguageSupportData();

    NDictionary mInfo;
    int32_t mDeliveryMethod = kDeliveryMethodUnknown;

    static CVodirInfo* sInstance;
};

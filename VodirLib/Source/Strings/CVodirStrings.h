#pragma once

#include "Strings/CVodirStringsMap.h"

#include "NBroadcaster.h"
#include "NFile.h"
#include "NMutex.h"
#include "NString.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

// Broadcast after every SetLanguage, with no data.
inline constexpr NBroadcastMsg kVodirStringsLanguageChanged = NMakeBroadcastMsg("ksiv");

// The process-wide table of localised user-interface text in the current language, with "#{name}"
// substitutions (per-thread scopes first, then a global map) and the translators' review tags removed.
class CVodirStrings : public NBroadcaster
{
  public:
    using UpdateFileCallback = std::function<NFile(const NString& language)>;
    using SubstitutionMap = std::unordered_map<NString, NString>;

    // Pushes a substitution on the calling thread for the life of the object. Destroy on the same thread,
    // in the reverse order of creation.
    class StSubstitution
    {
      public:
        StSubstitution(const NString& name, const NString& value);
        ~StSubstitution();
        StSubstitution(const StSubstitution&) = delete;
        StSubstitution& operator=(const StSubstitution&) = delete;
    };

    static CVodirStrings& Get();

    // The singleton is the one the system uses; tests may make their own.
    CVodirStrings();
    ~CVodirStrings() override;

    // Chooses the bundle's language folder for `language` ("de", "pt_BR", "pt-BR"), loads its table once per
    // run, and broadcasts kVodirStringsLanguageChanged. Returns 0.
    NStatus SetLanguage(const NString& language);
    NString GetLanguage() const;
    void SetPrefixes(const NString& game, const NString& platform, const NString& edition);
    void SetStringUpdateFileCallback(UpdateFileCallback callback);

    bool HasString(const NString& key) const;
    NString GetString(const NString& key) const;
    NString GetSubstitutedString(const NString& text) const;
    SubstitutionMap GetStringsStartingWith(const NString& prefix) const;

    void AddSubstitution(const NString& name, const NString& value, bool replace);
    void RemoveSubstitution(const NString& name);
    void SetSubstitutions(const SubstitutionMap& substitutions);
    // The names without their markers.
    SubstitutionMap GetSubstitutions() const;

    // "#{name}" for "name"; a name already marked is kept.
    static NString ValidateSubstitution(const NString& name);

  private:
    NString ConvertLegacyKey(const NString& key) const; // caller holds mStateLock
    // Looks the converted key up in the current table; null when absent. Caller holds mStateLock.
    const NString* Find(const NString& key) const;
    void LoadStrings(const NString& language);

    // Lookups read the current table and the game word under the shared state lock; SetLanguage and
    // SetPrefixes, serialised by the language lock, change them under the exclusive one. A table is filled
    // before it is published and is never changed afterwards.
    mutable std::shared_mutex mStateLock;
    std::mutex mLanguageLock;
    const CVodirStringsMap* mCurrent = nullptr;
    std::map<NString, std::unique_ptr<CVodirStringsMap>> mTables;
    NString mLanguage;
    NString mGame;
    NString mPlatform;
    NString mEdition;
    UpdateFileCallback mUpdateFile;

    mutable NMutex mSubstitutionLock;
    SubstitutionMap mSubstitutions;
};

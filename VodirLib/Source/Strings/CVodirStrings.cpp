/*
 * Serves localised strings. Each language's files are parsed once into a CVodirStringsMap cached
 * in mTables, and mCurrent points at the table in use. SetLanguage picks a language folder and
 * loads or reselects its table under mLanguageLock, while lookups read mCurrent under a shared
 * mStateLock and copy the value out. GetString then replaces "#{name}" markers, first from the
 * calling thread's StSubstitution stack and then from the global map, and strips one leading
 * review tag.
 */
#include "Strings/CVodirStrings.h"

#include "Files/VodirResource.h"
#include "Strings/CVodirLanguage.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr const char* kLanguageFolderSuffix = ".lproj";
constexpr std::string_view kOpeningMarker = "#{";
constexpr std::string_view kClosingMarker = "}";
constexpr std::string_view kReviewTags[] = {"[LOCALISE]", "[UPDATED]"};
constexpr size_t kScratchCapacity = 1024;

using SubstitutionStack = std::vector<std::pair<NString, NString>>;

// Each thread has its own stack, so an StSubstitution only affects strings fetched on the thread
// that created it.
SubstitutionStack& ThreadStack()
{
    thread_local SubstitutionStack sStack;
    return sStack;
}

std::string& ThreadScratch()
{
    thread_local std::string sScratch;
    return sScratch;
}

bool IsLanguageFolder(const NString& code)
{
    // The empty code never counts; any other code names a folder "<code>.lproj" among the
    // resources.
    return code.IsNotEmpty() && VodirResource(code + kLanguageFolderSuffix).IsDirectory();
}

bool NameMatches(const std::string& text, size_t pos, const NString& name)
{
    // Compares the whole marked name at pos; compare clamps at the end of text, so a name running
    // past the end does not match.
    return text.compare(pos, name.GetUTF8Size(), name.GetStdString()) == 0;
}
} // namespace

CVodirStrings::StSubstitution::StSubstitution(const NString& name, const NString& value)
{
    // The name gains its markers, so "name" and "#{name}" push the same entry.
    ThreadStack().emplace_back(ValidateSubstitution(name), value);
}

CVodirStrings::StSubstitution::~StSubstitution()
{
    SubstitutionStack& stack = ThreadStack();
    // Pops the newest entry, so these objects must end in reverse order of creation, as scoped
    // locals do.
    if (!stack.empty())
        stack.pop_back();
}

CVodirStrings& CVodirStrings::Get()
{
    static CVodirStrings sInstance;
    return sInstance;
}

CVodirStrings::CVodirStrings() : mLanguage("en"), mSubstitutionLock(3000)
{
    // An empty table under the empty code, so that lookups before the first SetLanguage find nothing.
    auto empty = std::make_unique<CVodirStringsMap>();
    mCurrent = empty.get();
    mTables.emplace(NString(), std::move(empty));
}

CVodirStrings::~CVodirStrings() = default;

NStatus CVodirStrings::SetLanguage(const NString& language)
{
    {
        std::lock_guard serial(mLanguageLock);
        NString chosen;
        if (IsLanguageFolder(language))
            chosen = language;
        else if (language.Contains("_") || language.Contains("-"))
        {
            // The part before the separator: "pt" for "pt_BR"; "zh" for "zh-Hans_CN" when there is no
            // "zh-Hans" either.
            for (const char* separator : {"_", "-"})
            {
                if (!language.Contains(separator))
                    continue;
                NString base = language.Split(separator).front();
                if (IsLanguageFolder(base))
                {
                    chosen = base;
                    break;
                }
            }
        }
        else
        {
            // A plain code with no folder of its own, such as "en", tries its fallbacks in order.
            for (const NString& fallback : CVodirLanguage::GetLanguageFallbacks(language))
            {
                if (IsLanguageFolder(fallback))
                {
                    chosen = fallback;
                    break;
                }
            }
        }

        // When nothing is chosen, mLanguage stays as it was and the previous language is reloaded
        // or reselected; the call still broadcasts and returns kNoErr.
        if (chosen.IsNotEmpty())
        {
            std::unique_lock state(mStateLock);
            mLanguage = chosen;
        }
        // mLanguage is only written under mLanguageLock, which is held here, so it is read without
        // mStateLock.
        LoadStrings(mLanguage);
    }
    // Sent after mLanguageLock is released, so a listener that calls SetLanguage or SetPrefixes
    // does not wait on it.
    BroadcastMessage(kVodirStringsLanguageChanged);
    return kNoErr;
}

NString CVodirStrings::GetLanguage() const
{
    std::shared_lock state(mStateLock);
    return mLanguage;
}

void CVodirStrings::LoadStrings(const NString& language)
{
    // A cached table is reselected as it is: substitutions are kept and no files are parsed again,
    // so prefixes set since that table was loaded do not apply to it.
    if (auto found = mTables.find(language); found != mTables.end())
    {
        std::unique_lock state(mStateLock);
        mCurrent = found->second.get();
        return;
    }

    {
        StNMutex lock(mSubstitutionLock);
        // Only the first load of a language clears the global substitutions.
        mSubstitutions.clear();
    }

    // Filled completely before lookups can see it. The first plain definition stays, so the update file
    // overrides the bundle's files, and those override each other in this order.
    auto table = std::make_unique<CVodirStringsMap>();
    if (mUpdateFile)
    {
        // The callback maps a language to its update file; a file that does not exist is skipped.
        NFile update = mUpdateFile(language);
        if (update.Exists())
            table->ParseFile(update, mGame, mPlatform, mEdition);
    }
    NString folder = language + kLanguageFolderSuffix;
    if (NFile file = VodirResource("Localizable_Game.strings", folder); file.IsValid())
        table->ParseFile(file, mGame, mPlatform, mEdition);
    // Game.strings goes through ParseLegacyFile, which takes no prefixes.
    if (NFile file = VodirResource("Game.strings", folder); file.IsValid())
        table->ParseLegacyFile(file);
    // Vodir.strings is looked up without the language folder, so every language reads the same
    // file.
    if (NFile file = VodirResource("Vodir.strings"); file.IsValid())
        table->ParseFile(file, mGame, mPlatform, mEdition);
    if (NFile file = VodirResource("Localizable.strings", folder); file.IsValid())
        table->ParseFile(file, mGame, mPlatform, mEdition);

    // The table is published under the exclusive lock. mTables owns it and nothing here erases it,
    // so mCurrent stays valid.
    std::unique_lock state(mStateLock);
    mCurrent = table.get();
    mTables.emplace(language, std::move(table));
}

void CVodirStrings::SetPrefixes(const NString& game, const NString& platform, const NString& edition)
{
    // mLanguageLock stops the prefixes from changing while LoadStrings parses with them;
    // mStateLock guards them for ConvertLegacyKey.
    std::lock_guard serial(mLanguageLock);
    std::unique_lock state(mStateLock);
    mGame = game;
    mPlatform = platform;
    mEdition = edition;
}

void CVodirStrings::SetStringUpdateFileCallback(UpdateFileCallback callback)
{
    std::lock_guard serial(mLanguageLock);
    mUpdateFile = std::move(callback);
}

NString CVodirStrings::ConvertLegacyKey(const NString& key) const
{
    const std::string& text = key.GetStdString();
    const std::string& game = mGame.GetStdString();
    // The caller must hold mStateLock, as must any caller of Find, because mGame is written under
    // it. With mGame "Foo", "Foo.Title" becomes "Title" and "Foo" alone becomes empty; keys that
    // don't start with it pass unchanged.
    if (game.empty() || text.compare(0, game.size(), game) != 0)
        return key;
    // Drop the word and the dot after it.
    return NString(text.size() > game.size() ? std::string_view(text).substr(game.size() + 1) : std::string_view());
}

const NString* CVodirStrings::Find(const NString& key) const
{
    return mCurrent->GetString(ConvertLegacyKey(key));
}

bool CVodirStrings::HasString(const NString& key) const
{
    std::shared_lock state(mStateLock);
    return Find(key) != nullptr;
}

NString CVodirStrings::GetString(const NString& key) const
{
    NString stored;
    {
        std::shared_lock state(mStateLock);
        const NString* found = Find(key);
        if (found == nullptr)
            return NString();
        // Copied because the found pointer is only valid under the lock, and substitution runs
        // after the lock is released.
        stored = *found;
    }

    NString result = GetSubstitutedString(stored);
    const std::string& text = result.GetStdString();
    // Checked after substitution and only at the very start. One tag and one following space are
    // removed, so "[UPDATED] Play" gives "Play".
    for (std::string_view tag : kReviewTags)
    {
        if (text.compare(0, tag.size(), tag) != 0)
            continue;
        size_t start = tag.size();
        if (start < text.size() && text[start] == ' ')
            ++start;
        return NString(std::string_view(text).substr(start));
    }
    return result;
}

NString CVodirStrings::GetSubstitutedString(const NString& text) const
{
    // Held for the whole scan so that the global map cannot change between matches.
    StNMutex lock(mSubstitutionLock);
    const std::string& source = text.GetStdString();
    const SubstitutionStack& stack = ThreadStack();
    std::string& scratch = ThreadScratch();
    bool applied = false;
    size_t copied = 0; // bytes of `source` already in the scratch buffer

    // For example, with "Hi #{who}!" and a local "#{who}" set to "Bo": at pos 3 the scratch buffer
    // gets "Hi " and then "Bo", pos and copied move to 9, and the tail "!" completes "Hi Bo!".
    for (size_t pos = 0; pos < source.size();)
    {
        if (source.compare(pos, kOpeningMarker.size(), kOpeningMarker) != 0)
        {
            ++pos;
            continue;
        }
        const std::pair<const NString, NString>* global = nullptr;
        const std::pair<NString, NString>* local = nullptr;
        // The innermost StSubstitution is searched first, so a nested scope shadows an outer one
        // with the same name.
        for (auto it = stack.rbegin(); it != stack.rend() && local == nullptr; ++it)
        {
            if (NameMatches(source, pos, it->first))
                local = &*it;
        }
        if (local == nullptr)
        {
            for (const auto& entry : mSubstitutions)
            {
                if (NameMatches(source, pos, entry.first))
                {
                    global = &entry;
                    break;
                }
            }
        }
        if (local == nullptr && global == nullptr)
        {
            // With no match, the two marker bytes are skipped and the "#{" text is kept as it is.
            pos += kOpeningMarker.size();
            continue;
        }

        const NString& name = local != nullptr ? local->first : global->first;
        const NString& value = local != nullptr ? local->second : global->second;
        if (!applied)
        {
            // The buffer is cleared only on the first match, because it still holds the text from
            // this thread's previous call.
            scratch.clear();
            if (scratch.capacity() < kScratchCapacity)
                scratch.reserve(kScratchCapacity);
            applied = true;
        }
        // The value goes in as it is: substitutions do not nest.
        scratch.append(source, copied, pos - copied);
        scratch.append(value.GetStdString());
        pos += name.GetUTF8Size();
        copied = pos;
    }

    if (!applied)
        return text;
    scratch.append(source, copied, std::string::npos);
    return NString(scratch);
}

CVodirStrings::SubstitutionMap CVodirStrings::GetStringsStartingWith(const NString& prefix) const
{
    std::vector<NString> keys;
    {
        std::shared_lock state(mStateLock);
        // Keys are read under the lock. Each value is then fetched through GetString, which locks
        // again and applies substitutions and tag removal.
        keys = mCurrent->GetKeysStartingWith(ConvertLegacyKey(prefix));
    }
    SubstitutionMap result;
    for (const NString& key : keys)
        result.emplace(key, GetString(key));
    return result;
}

void CVodirStrings::AddSubstitution(const NString& name, const NString& value, bool replace)
{
    StNMutex lock(mSubstitutionLock);
    NString marked = ValidateSubstitution(name);
    // When replace is false, an existing value for the name is kept.
    if (replace)
        mSubstitutions.insert_or_assign(marked, value);
    else
        mSubstitutions.try_emplace(marked, value);
}

void CVodirStrings::RemoveSubstitution(const NString& name)
{
    StNMutex lock(mSubstitutionLock);
    mSubstitutions.erase(ValidateSubstitution(name));
}

void CVodirStrings::SetSubstitutions(const SubstitutionMap& substitutions)
{
    StNMutex lock(mSubstitutionLock);
    mSubstitutions.clear();
    // AddSubstitution takes mSubstitutionLock again on this thread while this scope holds it, and
    // adds the markers back to each name.
    for (const auto& [name, value] : substitutions)
        AddSubstitution(name, value, true);
}

CVodirStrings::SubstitutionMap CVodirStrings::GetSubstitutions() const
{
    StNMutex lock(mSubstitutionLock);
    SubstitutionMap result;
    for (const auto& [name, value] : mSubstitutions)
    {
        std::string_view text = name.GetStdString();
        // Markers are removed, so "#{name}" gives "name" and the result can be fed back to
        // SetSubstitutions.
        if (text.substr(0, kOpeningMarker.size()) == kOpeningMarker)
            text.remove_prefix(kOpeningMarker.size());
        if (text.size() >= kClosingMarker.size() && text.substr(text.size() - kClosingMarker.size()) == kClosingMarker)
            text.remove_suffix(kClosingMarker.size());
        result.emplace(NString(text), value);
    }
    return result;
}

NString CVodirStrings::ValidateSubstitution(const NString& name)
{
    const std::string& text = name.GetStdString();
    bool marked = text.size() >= kOpeningMarker.size() + kClosingMarker.size() &&
                  text.compare(0, kOpeningMarker.size(), kOpeningMarker) == 0 &&
                  text.compare(text.size() - kClosingMarker.size(), kClosingMarker.size(), kClosingMarker) == 0;
    if (marked)
        return name;
    // "name" becomes "#{name}"; a name already wrapped in markers is returned unchanged.
    return NString(std::string(kOpeningMarker) + text + std::string(kClosingMarker));
}

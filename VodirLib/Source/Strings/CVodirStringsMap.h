#pragma once

#include "NFile.h"
#include "NString.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One language's table of localised strings, filled from strings files: lines of "key" = "value";
//
// Keys may carry qualifier words (game first, platform and edition right before the name); the words that
// match the running product are stripped, and a qualified definition replaces a plain one. Files read with
// no qualifier words (legacy files) keep whole keys, and a value naming a key loaded earlier takes its value.
class CVodirStringsMap
{
  public:
    struct Entry
    {
        NString value;
        NString game;
        NString platform;
        NString edition;
    };

    void ParseFile(const NFile& file, const NString& game, const NString& platform, const NString& edition);
    void ParseLegacyFile(const NFile& file) { ParseFile(file, NString(), NString(), NString()); }
    // The same over text already in memory (UTF-8).
    void ParseText(std::string_view text, const NString& game, const NString& platform, const NString& edition);

    // Null when the key is unknown. The pointer stays valid while the map lives.
    const NString* GetString(const NString& key) const;
    std::vector<NString> GetKeysStartingWith(const NString& prefix) const;
    size_t GetSize() const { return mEntries.size(); }

    // Escape interpretation of a value's raw text.
    static std::string BufferValue(std::string_view raw);

  private:
    // Parses the line at `pos`, appending its record when it is accepted; returns where it stopped.
    size_t ParseLine(std::string_view text, size_t pos, std::string& records) const;
    // The stored key and the qualifiers found in it.
    void ParseKey(std::string_view key, std::string& stored, std::string& game, std::string& platform,
                  std::string& edition) const;
    void Fill(const std::string& records);
    static size_t GetKeyValueAndShift(const std::string& records, size_t offset, std::string_view fields[5]);

    bool mLegacy = true;
    NString mGame;
    NString mPlatform;
    NString mEdition;
    std::unordered_map<NString, Entry> mEntries;
};

#pragma once

#include <NDate.h>
#include <NFile.h>
#include <NanoTypes.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// Texts are held as the file's bytes: UTF-8 where the file is UTF-8, any other byte kept as it was, so that a
// file is written back as it was read.
struct BrixIniKeyValue
{
    std::string key; // empty for a line without an equals sign, whose whole text is the value
    std::string value;
};

struct BrixIniSection
{
    std::string name;
    std::vector<BrixIniKeyValue> entries;
};

// One INI file in memory: ordered sections of ordered entries, reloaded when the file's modification time
// changes and rewritten whole through a temporary file. Names and keys are trimmed and compared without
// regard to case; a lookup stops at the first match, duplicates are kept.
class CBrixIniFile
{
  public:
    explicit CBrixIniFile(const NFile& file);
    virtual ~CBrixIniFile();
    CBrixIniFile(const CBrixIniFile&) = delete;
    CBrixIniFile& operator=(const CBrixIniFile&) = delete;

    void Close();
    // Reloads when the file changed on disk; kNErrNotFound when the host file is not a file.
    NStatus Update();
    // Writes the model back when it changed. Without `force`, a file changed on disk is reloaded instead and
    // the result is -1.
    NStatus Flush(bool force);

    std::string GetString(const std::string& section, const std::string& key);
    int32_t GetSInt32Value(const std::string& section, const std::string& key);
    bool HasKey(const std::string& section, const std::string& key) const;
    void SetString(const std::string& section, const std::string& key, const std::string& value, bool flush);
    BrixIniSection* AddSection(const std::string& name);
    BrixIniKeyValue* AddKeyValue(BrixIniSection* section, const std::string& key, const std::string& value);
    bool RemoveSection(const std::string& section, bool flush);

    std::vector<std::string> GetSections() const;
    std::vector<std::string> GetKeys(const std::string& section) const;
    std::vector<std::string> GetKeyValues(const std::string& section) const;

    const NFile& GetFile() const { return mFile; }

    // The sections of a file's bytes.
    static std::list<BrixIniSection> Parse(const uint8_t* bytes, size_t size);
    // The file's text for a model.
    static std::string Render(const std::list<BrixIniSection>& sections);
    static std::string Trim(const std::string& text);
    static bool IsSameName(const std::string& a, const std::string& b);

  private:
    const BrixIniSection* FindSection(const std::string& name) const;
    const BrixIniKeyValue* FindEntry(const std::string& section, const std::string& key) const;

    std::list<BrixIniSection> mSections;
    NFile mFile;
    NDate mRecordedTime{0.0};
    bool mChanged = false;
};

#pragma once

// INI files: named sections of "key=value ;comment" lines. Names compare without ASCII case and keep the case
// of the line or call that made them. Duplicates stay as separate lines; lookups find the one inserted last.
// Lines before the first section are ignored and not written back. Files are read and written byte for byte
// through the file-system facade, lines written with CR LF.

#include "blkBlock.h"
#include "crRefCounted.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace YOK
{

// A missing section or key.
extern const char* const ErrIni;

class IIni : public virtual IRefCounted
{
  public:
    class IEnum : public virtual IRefCounted
    {
      public:
        ~IEnum() override = default;
        // The first call tells whether there is a first item; later calls move on.
        virtual bool Next() = 0;
        // Null when there is no current item.
        virtual const char* Name() = 0;
    };

    ~IIni() override = default;
    // Null when missing; valid until the entry changes or the INI is cleared.
    virtual const char* Get(const char* section, const char* key) = 0;
    // 0 when missing or not an integer.
    virtual int GetInt(const char* section, const char* key) = 0;
    // Replaces the entry in place, keeping its comment, or appends it (and the section).
    virtual const char* Set(const char* section, const char* key, const char* value) = 0;
    virtual const char* SetInt(const char* section, const char* key, int value) = 0;
    virtual const char* Delete(const char* section, const char* key) = 0;
    virtual const char* Delete(const char* section) = 0;
    virtual float GetFloat(const char* section, const char* key) = 0;
    virtual bool GetFloat(const char* section, const char* key, float* result) = 0;
    // Values separated by ','; false (with the values found so far stored) when there are fewer than count.
    virtual bool GetFloats(const char* section, const char* key, float* values, int count) = 0;
    virtual const char* SetFloats(const char* section, const char* key, const float* values, int count) = 0;
    // "r,g,b" as 0xFFRRGGBB; 0 when missing.
    virtual uint32_t GetColor(const char* section, const char* key) = 0;
    virtual bool SectionExists(const char* section) = 0;
    virtual bool KeyExists(const char* section, const char* key) = 0;
    // The enumerators hold no reference: the INI must outlive them and stay unchanged meanwhile.
    virtual RCPtr<IEnum> EnumSections() = 0;
    virtual RCPtr<IEnum> EnumKeys(const char* section) = 0;
    virtual bool Save(const char* path) = 0;
    virtual bool Save(RCPtr<IBlock> block) = 0;
    virtual bool Load(const char* path) = 0;
    virtual bool Load(RCPtr<IBlock> block) = 0;
};

class CHashIni : public IIni, public virtual CRefCounted
{
  public:
    CHashIni();
    ~CHashIni() override;

    const char* Get(const char* section, const char* key) override;
    int GetInt(const char* section, const char* key) override;
    // The value by the integer rule: "Invalid Format" for a text that is not one, "INI error" when missing.
    const char* GetInt(const char* section, const char* key, int& value);
    const char* Set(const char* section, const char* key, const char* value) override;
    const char* SetInt(const char* section, const char* key, int value) override;
    const char* Delete(const char* section, const char* key) override;
    const char* Delete(const char* section) override;
    float GetFloat(const char* section, const char* key) override;
    bool GetFloat(const char* section, const char* key, float* result) override;
    bool GetFloats(const char* section, const char* key, float* values, int count) override;
    const char* SetFloats(const char* section, const char* key, const float* values, int count) override;
    uint32_t GetColor(const char* section, const char* key) override;
    bool SectionExists(const char* section) override;
    bool KeyExists(const char* section, const char* key) override;
    RCPtr<IEnum> EnumSections() override;
    RCPtr<IEnum> EnumKeys(const char* section) override;
    bool Save(const char* path) override { return SaveTo(path) == nullptr; }
    bool Save(RCPtr<IBlock> block) override { return SaveTo(block) == nullptr; }
    bool Load(const char* path) override { return LoadFrom(path) == nullptr; }
    bool Load(RCPtr<IBlock> block) override { return LoadFrom(block) == nullptr; }

    // The same with the first error met.
    const char* SaveTo(const char* path);
    const char* SaveTo(RCPtr<IBlock> block);
    const char* LoadFrom(const char* path);
    const char* LoadFrom(RCPtr<IBlock> block);
    void DeleteAll();

    struct Section;
    struct Entry
    {
        Section* section;
        std::string key; // empty: a comment line
        std::string value;
        std::string comment;
    };
    struct Section
    {
        std::string name;
        std::string comment;
        std::list<Entry> entries;
        // Named entries by lower-case key, oldest first: lookups take the last.
        std::unordered_map<std::string, std::vector<Entry*>> index;
    };

  private:
    Section* FindSection(const char* section);
    Entry* FindEntry(const char* section, const char* key);
    Section& AddSection(const char* name, const char* comment);
    void AddEntry(Section& section, const std::string& key, const std::string& value, const std::string& comment,
                  std::list<Entry>::iterator before);
    void RemoveEntry(Entry* entry);
    void ParseLine(const std::string& line, bool& inSection);

    std::list<Section> m_sections;
    std::unordered_map<std::string, std::vector<Section*>> m_index; // by lower-case name, oldest first
};

// A new INI loaded from an engine path, null when it cannot be loaded.
RCPtr<IIni> CreateHashIni(const char* path);
RCPtr<IIni> CreateHashIni();

} // namespace YOK

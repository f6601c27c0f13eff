/*
 * Holds an INI document in memory as a list of sections, each a list of entries, with hash indexes
 * from lower-case names to pointers into those lists. std::list keeps those pointers valid while
 * other items are added or removed. LoadFrom clears everything, reads the block in windows, splits
 * it into lines and lets ParseLine add sections and entries in file order, and SaveTo writes them
 * back in that order. Lookups go through FindSection and FindEntry, which take the newest
 * duplicate. Set, Delete and the loaders keep lists and indexes in step through AddSection,
 * AddEntry and RemoveEntry.
 */
#include "Formats/ioIni.h"

#include "FileSystems/fsFacade.h"
#include "crError.h"
#include "stlString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace YOK
{

const char* const ErrIni = "INI error";

namespace
{

constexpr size_t kMaxLine = 4095;
// Bytes requested per Read call while loading.
constexpr uint32_t kReadWindow = 0x8000;

std::string Lower(const char* text)
{
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 0x20);
    return out;
}

std::string Trim(const std::string& text)
{
    // Strips only spaces and tabs, and an all-blank text gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

template <class T> void Erase(std::vector<T*>& list, T* entry)
{
    // entry must be in list, because erasing the end iterator is not allowed.
    list.erase(std::find(list.begin(), list.end(), entry));
}

class CSectionEnum : public IIni::IEnum, public virtual CRefCounted
{
  public:
    explicit CSectionEnum(std::list<CHashIni::Section>& sections) : m_sections(sections), m_it(sections.begin()) {}
    bool Next() override
    {
        // The first Next stays on begin, so callers loop with while (e->Next()) and read e->Name()
        // inside.
        if (m_first)
            m_first = false;
        else if (m_it != m_sections.end())
            ++m_it;
        return m_it != m_sections.end();
    }
    const char* Name() override { return !m_first && m_it != m_sections.end() ? m_it->name.c_str() : nullptr; }

  private:
    std::list<CHashIni::Section>& m_sections;
    std::list<CHashIni::Section>::iterator m_it;
    bool m_first = true;
};

class CKeyEnum : public IIni::IEnum, public virtual CRefCounted
{
  public:
    explicit CKeyEnum(std::list<CHashIni::Entry>* entries) : m_entries(entries)
    {
        if (m_entries != nullptr)
            m_it = m_entries->begin();
    }
    bool Next() override
    {
        if (m_entries == nullptr)
            return false;
        if (m_first)
            m_first = false;
        else if (m_it != m_entries->end())
            ++m_it;
        // Entries with an empty key are comment lines and are passed over, so only named keys are
        // listed, duplicates included.
        while (m_it != m_entries->end() && m_it->key.empty())
            ++m_it;
        return m_it != m_entries->end();
    }
    const char* Name() override
    {
        return m_entries != nullptr && !m_first && m_it != m_entries->end() ? m_it->key.c_str() : nullptr;
    }

  private:
    std::list<CHashIni::Entry>* m_entries;
    std::list<CHashIni::Entry>::iterator m_it;
    bool m_first = true;
};

} // namespace

RCPtr<IIni> CreateHashIni()
{
    return RCPtr<IIni>(new CHashIni());
}

RCPtr<IIni> CreateHashIni(const char* path)
{
    RCPtr<IIni> ini(new CHashIni());
    // Load also fails when a read error stops loading part way, even though the lines read so far
    // were parsed.
    if (!ini->Load(path))
        return nullptr;
    return ini;
}

CHashIni::CHashIni() = default;
CHashIni::~CHashIni() = default;

void CHashIni::DeleteAll()
{
    m_index.clear();
    m_sections.clear();
}

CHashIni::Section* CHashIni::FindSection(const char* section)
{
    const auto it = m_index.find(Lower(section));
    // Delete(section) can leave a name's vector empty, hence the check; back() is the section
    // added last.
    return it == m_index.end() || it->second.empty() ? nullptr : it->second.back();
}

CHashIni::Entry* CHashIni::FindEntry(const char* section, const char* key)
{
    Section* s = FindSection(section);
    // A null or empty key never matches, so comment lines cannot be looked up.
    if (s == nullptr || key == nullptr || *key == 0)
        return nullptr;
    const auto it = s->index.find(Lower(key));
    return it == s->index.end() || it->second.empty() ? nullptr : it->second.back();
}

CHashIni::Section& CHashIni::AddSection(const char* name, const char* comment)
{
    // The address of the new list element goes into the index and stays valid until that section
    // is erased.
    Section& s = m_sections.emplace_back();
    s.name = name;
    s.comment = comment;
    m_index[Lower(name)].push_back(&s);
    return s;
}

void CHashIni::AddEntry(Section& section, const std::string& key, const std::string& value,
                        const std::string& comment, std::list<Entry>::iterator before)
{
    const auto it = section.entries.insert(before, Entry{&section, key, value, comment});
    // Comment lines, having an empty key, stay in the list for saving but are left out of the
    // index.
    if (!key.empty())
        section.index[Lower(key.c_str())].push_back(&*it);
}

void CHashIni::RemoveEntry(Entry* entry)
{
    Section& s = *entry->section;
    if (!entry->key.empty())
        Erase(s.index[Lower(entry->key.c_str())], entry);
    s.entries.remove_if([entry](const Entry& e) { return &e == entry; });
}

const char* CHashIni::Get(const char* section, const char* key)
{
    const Entry* e = FindEntry(section, key);
    return e != nullptr ? e->value.c_str() : nullptr;
}

const char* CHashIni::GetInt(const char* section, const char* key, int& value)
{
    const Entry* e = FindEntry(section, key);
    if (e == nullptr)
        return ErrorRaise(ErrIni, "key not found %s - %s", section, key);
    // Parsing skips leading blanks and one optional sign, then reads lower-case "0x" with hex
    // digits or decimal digits to the end. Any other character, a trailing blank included, gives
    // ErrInvalidFormat and leaves value unchanged.
    const char* p = e->value.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint32_t result = 0;
    if (p[0] == '0' && p[1] == 'x')
    {
        for (p += 2; *p != 0; ++p)
        {
            const char c = *p;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return ErrInvalidFormat;
            // Large values wrap modulo 2^32 rather than failing.
            result = result * 16 + uint32_t(digit);
        }
    }
    else
    {
        for (; *p != 0; ++p)
        {
            if (*p < '0' || *p > '9')
                return ErrInvalidFormat;
            result = result * 10 + uint32_t(*p - '0');
        }
    }
    // Example: "-0x10" gives result 16 and value -16, "4294967295" gives -1, and a bare "-" gives
    // 0 without error.
    value = int(negative ? 0u - result : result);
    return nullptr;
}

int CHashIni::GetInt(const char* section, const char* key)
{
    int value = 0;
    return GetInt(section, key, value) == nullptr ? value : 0;
}

const char* CHashIni::Set(const char* section, const char* key, const char* value)
{
    const std::string k = key != nullptr ? key : "";
    const std::string v = value != nullptr ? value : "";
    // Only the newest entry with this key is replaced, and older duplicates stay.
    if (Entry* e = FindEntry(section, key))
    {
        Section& s = *e->section;
        const std::string comment = e->comment;
        // The position after the old entry is taken before removal, so the new entry lands where
        // the old one was. It keeps the old comment but takes this call's spelling of the key.
        auto next = std::find_if(s.entries.begin(), s.entries.end(), [e](const Entry& x) { return &x == e; });
        ++next;
        RemoveEntry(e);
        AddEntry(s, k, v, comment, next);
        return nullptr;
    }
    Section* s = FindSection(section);
    // A new section gets an empty comment, and the entry goes at its end.
    if (s == nullptr)
        s = &AddSection(section, "");
    AddEntry(*s, k, v, "", s->entries.end());
    return nullptr;
}

const char* CHashIni::SetInt(const char* section, const char* key, int value)
{
    return Set(section, key, std::to_string(value).c_str());
}

const char* CHashIni::Delete(const char* section, const char* key)
{
    Entry* e = FindEntry(section, key);
    if (e == nullptr)
        return ErrorRaise(ErrIni, "key not found %s - %s", section, key);
    RemoveEntry(e);
    return nullptr;
}

const char* CHashIni::Delete(const char* section)
{
    Section* s = FindSection(section);
    if (s == nullptr)
        return ErrorRaise(ErrIni, "section not found");
    // Only the newest section with this name goes, and an older duplicate becomes the one found.
    Erase(m_index[Lower(section)], s);
    m_sections.remove_if([s](const Section& x) { return &x == s; });
    return nullptr;
}

float CHashIni::GetFloat(const char* section, const char* key)
{
    float value = 0.0f;
    // The result is ignored, so a missing key gives 0.
    GetFloats(section, key, &value, 1);
    return value;
}

bool CHashIni::GetFloat(const char* section, const char* key, float* result)
{
    return GetFloats(section, key, result, 1);
}

bool CHashIni::GetFloats(const char* section, const char* key, float* values, int count)
{
    const Entry* e = FindEntry(section, key);
    if (e == nullptr)
        return false;
    const char* p = e->value.c_str();
    for (int i = 0; i < count; ++i)
    {
        // atof stops at the comma, so each value is read from just after the previous comma.
        // Example: "1.5, 2" with count 2 stores 1.5 and 2; with count 3 it stores both and returns
        // false.
        values[i] = float(std::atof(p));
        if (i + 1 == count)
            break;
        p = std::strchr(p, ',');
        if (p == nullptr)
            return false;
        ++p;
    }
    return true;
}

const char* CHashIni::SetFloats(const char* section, const char* key, const float* values, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ", ";
        // Values get up to 48 significant digits and are joined by ", ", and a count of 0 stores
        // an empty value.
        text += stlPrintf("%.*g", 48, double(values[i]));
    }
    return Set(section, key, text.c_str());
}

uint32_t CHashIni::GetColor(const char* section, const char* key)
{
    const Entry* e = FindEntry(section, key);
    if (e == nullptr)
        return 0;
    int parts[3] = {};
    const char* p = e->value.c_str();
    // Up to three comma-separated parts are read with atoi, and missing parts stay 0. Each part
    // keeps only its low 8 bits: "255,128,0" gives 0xFFFF8000 and "300" gives 0xFF2C0000.
    for (int i = 0; i < 3 && p != nullptr; ++i)
    {
        parts[i] = std::atoi(p);
        p = std::strchr(p, ',');
        if (p != nullptr)
            ++p;
    }
    return 0xFF000000u + (uint32_t(parts[0]) & 0xFF) * 0x10000u + (uint32_t(parts[1]) & 0xFF) * 0x100u +
           (uint32_t(parts[2]) & 0xFF);
}

bool CHashIni::SectionExists(const char* section)
{
    return FindSection(section) != nullptr;
}

bool CHashIni::KeyExists(const char* section, const char* key)
{
    return FindEntry(section, key) != nullptr;
}

RCPtr<IIni::IEnum> CHashIni::EnumSections()
{
    return RCPtr<IIni::IEnum>(new CSectionEnum(m_sections));
}

RCPtr<IIni::IEnum> CHashIni::EnumKeys(const char* section)
{
    Section* s = FindSection(section);
    // A missing section gives an enumerator whose Next is always false.
    return RCPtr<IIni::IEnum>(new CKeyEnum(s != nullptr ? &s->entries : nullptr));
}

void CHashIni::ParseLine(const std::string& line, bool& inSection)
{
    // The comment starts at the first ';' anywhere on the line, so a value cannot contain one. The
    // key is whatever precedes the first '='.
    const size_t semicolon = line.find(';');
    const std::string body = line.substr(0, semicolon);
    const std::string comment = semicolon == std::string::npos ? "" : line.substr(semicolon + 1);
    const size_t equals = body.find('=');
    const std::string key = Trim(body.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : Trim(body.substr(equals + 1));
    // A bracketed key makes a header even when a value follows '=', and that value is dropped.
    // e.g. "[Video] ;x" starts section "Video" with comment "x".
    if (key.size() >= 2 && key.front() == '[' && key.back() == ']')
    {
        AddSection(key.substr(1, key.size() - 2).c_str(), comment.c_str());
        inSection = true;
        return;
    }
    // Lines before the first header, and lines with neither key nor comment, are dropped. A line
    // without '=' becomes a key with an empty value.
    if (!inSection || (key.empty() && comment.empty()))
        return;
    Section& s = m_sections.back();
    AddEntry(s, key, value, comment, s.entries.end());
}

const char* CHashIni::LoadFrom(RCPtr<IBlock> block)
{
    // Clearing happens even when block is null, so a failed load leaves the INI empty or partial.
    DeleteAll();
    if (!block)
        return ErrIni;
    const uint32_t size = block->GetSize();
    std::string data;
    const char* err = nullptr;
    for (uint32_t done = 0; done < size;)
    {
        const uint32_t n = std::min(kReadWindow, size - done);
        data.resize(done + n);
        // The failed window is dropped, and the bytes before it are still parsed before the error
        // is returned.
        if ((err = block->Read(done, data.data() + done, n)) != nullptr)
        {
            data.resize(done); // the lines read so far are kept
            break;
        }
        done += n;
    }
    bool inSection = false;
    size_t pos = 0;
    while (pos < data.size())
    {
        // CR and LF runs are skipped, so CR LF, lone LF and blank lines all end a line the same
        // way.
        while (pos < data.size() && (data[pos] == '\r' || data[pos] == '\n'))
            ++pos;
        if (pos >= data.size())
            break;
        const size_t start = pos;
        while (pos < data.size() && data[pos] != '\r' && data[pos] != '\n' && pos - start < kMaxLine)
            ++pos;
        const std::string line = data.substr(start, pos - start);
        // A longer line loses its 4096th character; the rest reads as a line of its own.
        if (pos - start == kMaxLine && pos < data.size() && data[pos] != '\r' && data[pos] != '\n')
            ++pos;
        ParseLine(line, inSection);
    }
    return err;
}

const char* CHashIni::LoadFrom(const char* path)
{
    RCPtr<IBlock> block;
    // An open failure returns before DeleteAll, so the current contents stay.
    if (const char* err = FS::Open(block, path, FS::OpenRead))
        return err;
    return LoadFrom(block);
}

const char* CHashIni::SaveTo(RCPtr<IBlock> block)
{
    if (!block)
        return ErrIni;
    uint32_t offset = 0;
    // Each line first grows the block by its length and is then written at the running offset; the
    // first failure ends saving with that error.
    auto put = [&](const std::string& line) -> const char* {
        if (const char* err = block->SetSize(block->GetSize() + uint32_t(line.size())))
            return err;
        if (const char* err = block->Write(offset, line.data(), uint32_t(line.size())))
            return err;
        offset += uint32_t(line.size());
        return nullptr;
    };
    for (const Section& s : m_sections)
    {
        // Example: section "Video" with comment "x" and entry w=640 writes "[Video] ;x", "w=640"
        // and an empty line, each ended with CR LF.
        const std::string header = s.comment.empty() ? "[" + s.name + "]\r\n" : "[" + s.name + "] ;" + s.comment + "\r\n";
        if (const char* err = put(header))
            return err;
        for (const Entry& e : s.entries)
        {
            const std::string line = e.key.empty()       ? ";" + e.comment + "\r\n"
                                     : !e.comment.empty() ? e.key + "=" + e.value + " ;" + e.comment + "\r\n"
                                                          : e.key + "=" + e.value + "\r\n";
            if (const char* err = put(line))
                return err;
        }
        if (const char* err = put("\r\n"))
            return err;
    }
    return nullptr;
}

const char* CHashIni::SaveTo(const char* path)
{
    RCPtr<IBlock> block;
    // Truncate makes the block start empty, so the growth in SaveTo matches the bytes written.
    if (const char* err = FS::Open(block, path, FS::OpenWrite | FS::OpenCreate | FS::OpenTruncate))
        return err;
    return SaveTo(block);
}

} // namespace YOK

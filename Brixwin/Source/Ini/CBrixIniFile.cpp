/*
 * Keeps an INI file as an in-memory list of sections that is parsed from the file's bytes and
 * rendered back whole. GetString and GetSInt32Value call Update first, which reparses only when
 * the file's modification time differs from mRecordedTime. Edits change mSections and mark
 * mChanged. Flush then writes the rendered text to a temporary file beside the host file and
 * replaces the host with it. Trim and IsSameName handle valid UTF-8 through NString and any other
 * bytes as plain ASCII, so names read from narrow code pages still match.
 */
#include "Ini/CBrixIniFile.h"

#include <NData.h>
#include <NFileUtilities.h>
#include <NNumber.h>
#include <NString.h>

namespace
{
// Rejects the overlong leads C0 and C1, leads above F4, truncated sequences, overlong three- and
// four-byte forms, surrogates and code points above 10FFFF; E2 82 AC decodes to 0x20AC and passes.
bool IsValidUTF8(const std::string& text)
{
    size_t at = 0;
    while (at < text.size())
    {
        const uint8_t lead = uint8_t(text[at]);
        size_t extra = 0;
        uint32_t code = 0;
        if (lead < 0x80)
        {
            ++at;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            extra = 1;
            code = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            extra = 2;
            code = lead & 0x0F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            extra = 3;
            code = lead & 0x07;
        }
        else
            return false;
        // The last continuation byte sits at at + extra, which must still be inside the text.
        if (at + extra >= text.size())
            return false;
        for (size_t index = 1; index <= extra; ++index)
        {
            const uint8_t next = uint8_t(text[at + index]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        at += extra + 1;
    }
    return true;
}

bool IsASCIISpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char FoldASCII(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Section headers and entry lines as the scanner meets them.
enum class ScanState
{
    LineStart,
    Comment,
    SectionName,
    EntryLine,
};

// Lines met before any section header are dropped. Only the first '=' splits, so "a = b=c" gives
// key "a" and value "b=c", and a line without '=' is kept whole as a keyless value.
void AddEntryLine(BrixIniSection* current, const std::string& line)
{
    const std::string trimmed = CBrixIniFile::Trim(line);
    if (trimmed.empty() || current == nullptr)
        return;
    BrixIniKeyValue entry;
    const size_t equals = trimmed.find('=');
    if (equals == std::string::npos)
    {
        entry.value = trimmed;
    }
    else
    {
        entry.key = CBrixIniFile::Trim(trimmed.substr(0, equals));
        entry.value = CBrixIniFile::Trim(trimmed.substr(equals + 1));
    }
    current->entries.push_back(std::move(entry));
}
} // namespace

CBrixIniFile::CBrixIniFile(const NFile& file) : mFile(file)
{
    Update();
}

CBrixIniFile::~CBrixIniFile()
{
    Close();
}

void CBrixIniFile::Close()
{
    Flush(true);
    mChanged = false;
    mRecordedTime = NDate(0.0);
    mSections.clear();
}

std::string CBrixIniFile::Trim(const std::string& text)
{
    if (IsValidUTF8(text))
    {
        NString trimmed(text);
        trimmed.Trim();
        return trimmed.GetStdString();
    }
    // Invalid UTF-8 is trimmed of ASCII whitespace only, so its other bytes are kept exactly.
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsASCIISpace(text[first]))
        ++first;
    while (last > first && IsASCIISpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

bool CBrixIniFile::IsSameName(const std::string& a, const std::string& b)
{
    if (IsValidUTF8(a) && IsValidUTF8(b))
        return NString(a).EqualTo(NString(b), kNStringNoCase);
    // ASCII folding changes only A to Z and keeps byte lengths, so strings of different lengths
    // can never match.
    if (a.size() != b.size())
        return false;
    for (size_t at = 0; at < a.size(); ++at)
        if (FoldASCII(a[at]) != FoldASCII(b[at]))
            return false;
    return true;
}

// Scans one byte at a time. A ';' at a line start or inside an entry comments out the rest of the
// line, and '[' collects a name up to the next ']', even across line breaks. Text after ']' on the
// same line starts a new entry, so "[a] x=1" puts x=1 in section a.
std::list<BrixIniSection> CBrixIniFile::Parse(const uint8_t* bytes, size_t size)
{
    std::list<BrixIniSection> sections;
    BrixIniSection* current = nullptr;
    ScanState state = ScanState::LineStart;
    std::string text;
    for (size_t at = 0; at < size; ++at)
    {
        const char c = char(bytes[at]);
        switch (state)
        {
        case ScanState::LineStart:
            if (c == '\r' || c == '\n')
                break;
            if (c == ';')
                state = ScanState::Comment;
            else if (c == '[')
            {
                state = ScanState::SectionName;
                text.clear();
            }
            else
            {
                state = ScanState::EntryLine;
                // Leading spaces start an entry too, so " ;c" yields an entry of " " that trims to
                // nothing and is dropped.
                text.assign(1, c);
            }
            break;
        case ScanState::Comment:
            if (c == '\r' || c == '\n')
                state = ScanState::LineStart;
            break;
        case ScanState::SectionName:
            if (c == ']')
            {
                BrixIniSection section;
                section.name = Trim(text);
                sections.push_back(std::move(section));
                // std::list keeps element addresses stable across push_back, so current stays
                // valid while later sections are added.
                current = &sections.back();
                state = ScanState::LineStart;
            }
            else
                text.push_back(c);
            break;
        case ScanState::EntryLine:
            if (c == '\r' || c == '\n' || c == ';')
            {
                AddEntryLine(current, text);
                state = c == ';' ? ScanState::Comment : ScanState::LineStart;
            }
            else
                text.push_back(c);
            break;
        }
    }
    // A last line without a newline is still added, but a section name still open at the end of
    // the data is dropped.
    if (state == ScanState::EntryLine)
        AddEntryLine(current, text);
    return sections;
}

// Sections without entries and entries with empty values are left out, so such items vanish from
// the file on the next write; a blank line follows each section.
std::string CBrixIniFile::Render(const std::list<BrixIniSection>& sections)
{
    std::string out;
    for (const BrixIniSection& section : sections)
    {
        if (section.entries.empty())
            continue;
        out += "[" + section.name + "]\n";
        for (const BrixIniKeyValue& entry : section.entries)
        {
            if (entry.value.empty())
                continue;
            out += entry.key.empty() ? entry.value + "\n" : entry.key + "=" + entry.value + "\n";
        }
        out += "\n";
    }
    return out;
}

NStatus CBrixIniFile::Update()
{
    if (!mFile.IsFile())
        return kNErrNotFound;
    const NDate modified = mFile.GetModificationTime();
    // An equal time skips the reread, which keeps unflushed edits; a differing time replaces
    // mSections and loses them.
    if (modified == mRecordedTime)
        return kNoErr;
    NStatus status = kNoErr;
    const NData data = mFile.GetData(&status);
    if (status != kNoErr)
        return status;
    mSections = Parse(data.GetData(), data.GetSize());
    mRecordedTime = modified;
    return kNoErr;
}

NStatus CBrixIniFile::Flush(bool force)
{
    // Without force, a change made on disk since the last read wins: the file is reparsed and
    // nothing is written.
    if (!force && mFile.IsFile() && !(mFile.GetModificationTime() == mRecordedTime))
    {
        Update();
        return -1;
    }
    if (!mChanged)
        return kNoErr;
    if (!mFile.IsFile())
        mFile.CreateFile();
    if (!mFile.IsFile())
        return kNErrNotFound;

    // The temporary file sits beside the host file, so that the replacement is one rename on one volume.
    NFile temporary = NFileUtilities::GetUniqueFile(mFile.GetParent(), "CBrixIniFile.txt");
    if (!temporary.IsValid())
        return kNErrNotFound;
    const std::string text = Render(mSections);
    const NStatus written = temporary.SetData(NData(text.size(), text.data()));
    if (written != kNoErr)
    {
        temporary.Delete();
        return written;
    }
    const NStatus replaced = mFile.ReplaceWith(temporary);
    if (replaced != kNoErr)
    {
        temporary.Delete();
        return replaced;
    }
    // Recording the new time stops the next Update from reparsing this write.
    mRecordedTime = mFile.GetModificationTime();
    mChanged = false;
    // The temporary file is removed only if the replacement left it behind.
    return temporary.Exists() ? temporary.Delete() : kNoErr;
}

const BrixIniSection* CBrixIniFile::FindSection(const std::string& name) const
{
    const std::string trimmed = Trim(name);
    for (const BrixIniSection& section : mSections)
        if (IsSameName(section.name, trimmed))
            return &section;
    return nullptr;
}

const BrixIniKeyValue* CBrixIniFile::FindEntry(const std::string& section, const std::string& key) const
{
    const BrixIniSection* found = FindSection(section);
    if (found == nullptr)
        return nullptr;
    const std::string trimmed = Trim(key);
    for (const BrixIniKeyValue& entry : found->entries)
        if (IsSameName(entry.key, trimmed))
            return &entry;
    return nullptr;
}

// A missing key and an empty value both give an empty string.
std::string CBrixIniFile::GetString(const std::string& section, const std::string& key)
{
    Update();
    const BrixIniKeyValue* entry = FindEntry(section, key);
    return entry != nullptr ? entry->value : std::string();
}

int32_t CBrixIniFile::GetSInt32Value(const std::string& section, const std::string& key)
{
    Update();
    const BrixIniKeyValue* entry = FindEntry(section, key);
    if (entry == nullptr)
        return 0;
    NNumber number;
    // A value that does not parse as a number gives 0.
    if (!number.SetValue(NString(entry->value)))
        return 0;
    return number.GetInt32();
}

bool CBrixIniFile::HasKey(const std::string& section, const std::string& key) const
{
    return FindEntry(section, key) != nullptr;
}

void CBrixIniFile::SetString(const std::string& section, const std::string& key, const std::string& value,
                             bool flush)
{
    const std::string name = Trim(section);
    const std::string trimmedKey = Trim(key);
    const std::string trimmedValue = Trim(value);
    // The const_cast is valid because the found objects live in the non-const mSections; only the
    // first match among duplicate keys is updated.
    if (auto* entry = const_cast<BrixIniKeyValue*>(FindEntry(name, trimmedKey)))
    {
        entry->value = trimmedValue;
    }
    else
    {
        auto* found = const_cast<BrixIniSection*>(FindSection(name));
        if (found == nullptr)
            found = AddSection(name);
        AddKeyValue(found, trimmedKey, trimmedValue);
    }
    // With flush, the model is marked changed and written even if the file changed on disk.
    if (flush)
    {
        mChanged = true;
        Flush(true);
    }
}

BrixIniSection* CBrixIniFile::AddSection(const std::string& name)
{
    BrixIniSection section;
    section.name = Trim(name);
    mSections.push_back(std::move(section));
    mChanged = true;
    return &mSections.back();
}

BrixIniKeyValue* CBrixIniFile::AddKeyValue(BrixIniSection* section, const std::string& key, const std::string& value)
{
    if (section == nullptr)
        return nullptr;
    section->entries.push_back({Trim(key), Trim(value)});
    mChanged = true;
    return &section->entries.back();
}

bool CBrixIniFile::RemoveSection(const std::string& section, bool flush)
{
    const std::string name = Trim(section);
    const size_t before = mSections.size();
    // Every section with a matching name is removed, not only the first.
    mSections.remove_if([&](const BrixIniSection& item) { return IsSameName(item.name, name); });
    const bool removed = mSections.size() != before;
    if (flush)
    {
        mChanged = true;
        Flush(true);
    }
    return removed;
}

std::vector<std::string> CBrixIniFile::GetSections() const
{
    std::vector<std::string> names;
    for (const BrixIniSection& section : mSections)
        names.push_back(section.name);
    return names;
}

// Keyless lines contribute empty keys, in file order.
std::vector<std::string> CBrixIniFile::GetKeys(const std::string& section) const
{
    std::vector<std::string> keys;
    if (const BrixIniSection* found = FindSection(section))
        for (const BrixIniKeyValue& entry : found->entries)
            keys.push_back(entry.key);
    return keys;
}

std::vector<std::string> CBrixIniFile::GetKeyValues(const std::string& section) const
{
    std::vector<std::string> values;
    if (const BrixIniSection* found = FindSection(section))
        for (const BrixIniKeyValue& entry : found->entries)
            values.push_back(entry.value);
    return values;
}

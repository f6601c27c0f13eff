/*
 * Turns strings files into a key-to-entry table. ParseText walks the text line by line. ParseLine
 * takes a quoted key, an equals sign and a quoted value from each line, then strips qualifier
 * words through ParseKey and interprets escapes through BufferValue. It appends five NUL-ended
 * fields to a record buffer that Fill unpacks into mEntries only after the whole text is scanned.
 * Entries from earlier ParseText calls stay, so several files build one table.
 */
#include "Strings/CVodirStringsMap.h"

#include "NFileUtilities.h"
#include "NHexDigits.h"

namespace
{
constexpr size_t kNone = std::string_view::npos;

// The position of `c` at or after `from` on the current line; kNone when the line or the text ends first,
// with `stop` at the line feed or the end.
size_t SeekOnLine(std::string_view text, size_t from, char c, size_t& stop)
{
    for (size_t i = from; i < text.size(); ++i)
    {
        if (text[i] == c)
            return i;
        if (text[i] == '\n')
        {
            // The caller searches on from this line feed, so a rejected line never swallows the
            // line after it.
            stop = i;
            return kNone;
        }
    }
    stop = text.size();
    return kNone;
}

void AppendField(std::string& records, std::string_view field)
{
    records.append(field);
    records.push_back('\0');
}
} // namespace

void CVodirStringsMap::ParseFile(const NFile& file, const NString& game, const NString& platform,
                                 const NString& edition)
{
    NString text;
    // A missing file parses as empty text: the qualifier words and legacy mode are still set, but
    // no entry is added.
    if (file.IsFile())
        text = NFileUtilities::GetFileText(file);
    ParseText(text.GetStdString(), game, platform, edition);
}

void CVodirStringsMap::ParseText(std::string_view text, const NString& game, const NString& platform,
                                 const NString& edition)
{
    mGame = game;
    mPlatform = platform;
    mEdition = edition;
    // Legacy mode holds only when all three words are empty; keys are then kept whole and a value
    // may name an earlier key.
    mLegacy = game.IsEmpty() && platform.IsEmpty() && edition.IsEmpty();

    // Records of the whole file first, so that the table sees none of the file's own entries meanwhile.
    std::string records;
    records.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size())
    {
        while (pos < text.size() && text[pos] == '\n')
            ++pos;
        if (pos >= text.size())
            break;
        size_t stop = ParseLine(text, pos, records);
        // ParseLine stops at a line feed, at the end, or just past the value's closing quote.
        // Searching on from there drops anything after the value, such as a trailing semicolon,
        // and ends the loop when no line feed follows.
        pos = text.find('\n', stop);
        if (pos == kNone)
            break;
    }
    if (!records.empty())
        Fill(records);
}

size_t CVodirStringsMap::ParseLine(std::string_view text, size_t pos, std::string& records) const
{
    size_t stop = 0;
    // The opening key quote, the closing key quote, the equals sign and the opening value quote
    // must appear in that order on one line, or the line yields no record. Keys have no escapes,
    // so a key cannot contain a quote.
    size_t keyStart = SeekOnLine(text, pos, '"', stop);
    if (keyStart == kNone)
        return stop;
    size_t keyEnd = SeekOnLine(text, keyStart + 1, '"', stop);
    if (keyEnd == kNone)
        return stop;
    size_t equals = SeekOnLine(text, keyEnd + 1, '=', stop);
    if (equals == kNone)
        return stop;
    size_t valueStart = SeekOnLine(text, equals + 1, '"', stop);
    if (valueStart == kNone)
        return stop;

    // Finds the unescaped closing quote. A backslash skips the next character, so \" stays inside
    // the value. A bare line feed or the end of the text before the closing quote drops the
    // record.
    size_t i = valueStart + 1;
    for (;;)
    {
        if (i >= text.size())
            return text.size();
        char c = text[i];
        if (c == '"')
            break;
        if (c == '\n')
            return i;
        if (c == '\\')
        {
            if (i + 1 >= text.size())
                return text.size();
            // A backslash before the line end continues the value on the next line.
            if (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n')
                i += 3;
            else
                i += 2;
            continue;
        }
        ++i;
    }

    std::string_view key = text.substr(keyStart + 1, keyEnd - keyStart - 1);
    std::string_view raw = text.substr(valueStart + 1, i - valueStart - 1);
    std::string stored, game, platform, edition;
    if (mLegacy)
        stored = key;
    else
        ParseKey(key, stored, game, platform, edition);

    const Entry* referenced = nullptr;
    // A legacy value whose raw text equals a key already in the table takes that entry's value.
    // Only keys from earlier ParseText calls can match, since this text's records reach mEntries
    // after the scan.
    if (mLegacy)
    {
        auto found = mEntries.find(NString(raw));
        if (found != mEntries.end())
            referenced = &found->second;
    }
    std::string value = BufferValue(referenced != nullptr ? std::string_view(referenced->value.GetStdString()) : raw);

    // The field order must match the indexes Fill reads: 0 to 2 the qualifiers, 3 the key, 4 the
    // value.
    AppendField(records, game);
    AppendField(records, platform);
    AppendField(records, edition);
    AppendField(records, stored);
    AppendField(records, value);
    return i + 1;
}

void CVodirStringsMap::ParseKey(std::string_view key, std::string& stored, std::string& game,
                                std::string& platform, std::string& edition) const
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;)
    {
        size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == kNone ? kNone : dot - start));
        if (dot == kNone)
            break;
        start = dot + 1;
    }

    // parts[first, last) lie between the game word and the platform or edition word; parts.back() is the name.
    size_t first = 0;
    size_t last = parts.size() - 1;
    // An empty product word never matches, so that qualifier is never recognised.
    auto matches = [](std::string_view part, const NString& word)
    { return word.IsNotEmpty() && part == std::string_view(word.GetStdString()); };
    // The last > first tests keep the name itself from being taken as a qualifier. With the words
    // Golf, iOS and Pro, "Golf.Title.iOS.Pro.Name" loses Pro and iOS from the end and Golf from
    // the front, and is stored as "Title.Name". A word that does not match stays in the key.
    if (last > first && matches(parts[last - 1], mEdition))
        edition = parts[--last];
    if (last > first && matches(parts[last - 1], mPlatform))
        platform = parts[--last];
    if (last > first && matches(parts[first], mGame))
        game = parts[first++];

    stored.clear();
    for (size_t i = first; i < last; ++i)
    {
        stored.append(parts[i]);
        stored.push_back('.');
    }
    stored.append(parts.back());
}

std::string CVodirStringsMap::BufferValue(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();)
    {
        char c = raw[i];
        if (c != '\\')
        {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= raw.size())
            break; // a backslash at the very end gives nothing
        char next = raw[i + 1];
        switch (next)
        {
        case 'n':
            out.push_back('\n');
            i += 2;
            break;
        case 'r':
            if (raw.substr(i + 2, 2) == "\\n")
            {
                out.push_back('\n');
                i += 4;
            }
            else
            {
                out.push_back('\r');
                i += 2;
            }
            break;
        case 't':
            out.push_back('\t');
            i += 2;
            break;
        case 'x':
        {
            // E.g. \x7e gives high 7 and low 14, so the byte is 7*16+14 = 126. A missing or
            // non-hex digit gives -1.
            int high = i + 2 < raw.size() ? NHexDigitValue(raw[i + 2]) : -1;
            int low = i + 3 < raw.size() ? NHexDigitValue(raw[i + 3]) : -1;
            if (high < 0 || low < 0)
            {
                // Not an escape after all: the x stands for itself.
                out.push_back('x');
                i += 2;
                break;
            }
            // Text holds no NUL, so a zero byte is dropped.
            if (int byte = high * 16 + low; byte != 0)
                out.push_back(char(byte));
            i += 4;
            break;
        }
        case '\r':
            // A continuation in a file with Windows line ends: the same as one with line feeds only.
            if (i + 2 < raw.size() && raw[i + 2] == '\n')
            {
                out.push_back('\n');
                i += 3;
                break;
            }
            out.push_back('\r');
            i += 2;
            break;
        default:
            out.push_back(next);
            i += 2;
            break;
        }
    }
    return out;
}

// Returns the offset just past the fifth NUL, or npos when a field lacks its terminator. The views
// point into records.
size_t CVodirStringsMap::GetKeyValueAndShift(const std::string& records, size_t offset, std::string_view fields[5])
{
    for (int f = 0; f < 5; ++f)
    {
        size_t end = records.find('\0', offset);
        if (end == std::string::npos)
            return std::string::npos;
        fields[f] = std::string_view(records).substr(offset, end - offset);
        offset = end + 1;
    }
    return offset;
}

void CVodirStringsMap::Fill(const std::string& records)
{
    size_t offset = 0;
    while (offset < records.size())
    {
        std::string_view fields[5];
        offset = GetKeyValueAndShift(records, offset, fields);
        if (offset == std::string::npos)
            break;
        Entry entry{NString(fields[4]), NString(fields[0]), NString(fields[1]), NString(fields[2])};
        NString key(fields[3]);
        // The first definition of a key is kept unless a later one has a qualifier the kept one
        // lacks. A plain "Title.Name" followed by "Golf.Title.Name" stores the Golf value; in the
        // reverse order the plain one is ignored. Legacy entries carry no qualifiers, so a later
        // legacy file never overrides an earlier key.
        auto [found, added] = mEntries.try_emplace(key, entry);
        if (added)
            continue;
        const Entry& stored = found->second;
        if ((entry.game.IsNotEmpty() && stored.game.IsEmpty()) ||
            (entry.edition.IsNotEmpty() && stored.edition.IsEmpty()) ||
            (entry.platform.IsNotEmpty() && stored.platform.IsEmpty()))
            found->second = entry;
    }
}

const NString* CVodirStringsMap::GetString(const NString& key) const
{
    auto found = mEntries.find(key);
    return found != mEntries.end() ? &found->second.value : nullptr;
}

std::vector<NString> CVodirStringsMap::GetKeysStartingWith(const NString& prefix) const
{
    std::vector<NString> keys;
    const std::string& p = prefix.GetStdString();
    // A scan over every entry, in the unordered map's order; an empty prefix returns every key.
    for (const auto& [key, entry] : mEntries)
    {
        if (key.GetStdString().compare(0, p.size(), p) == 0)
            keys.push_back(key);
    }
    return keys;
}

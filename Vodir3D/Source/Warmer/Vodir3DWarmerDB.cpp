/*
 * Opens, creates and repairs the warmer's SQLite store, and holds its static helpers. Open reads
 * the schema version over a separate read-only connection. It then creates the tables, migrates an
 * older file, or moves a damaged one aside and starts again, and last tunes the session. The
 * encoders turn tags into comma-joined ASCII text that the full-text index splits one tag per
 * token, and turn link lists into packed fixed-size records. The id functions hash state contents,
 * or an object's class plus its sorted links, with MetroHash128.
 */
#include "Warmer/Vodir3DWarmerDB.h"

#include "NFileUtilities.h"
#include "NHexDigits.h"
#include "NLog.h"

#include <metrohash/metrohash128.h>

#include <algorithm>
#include <cstring>

namespace
{
// The tokenizer keeps every encoded tag one token; only the comma separates tokens.
const char* const kWarmerSchema[] = {
    "CREATE TABLE config (version INTEGER, build INTEGER)",
    "CREATE TABLE states (id BLOB UNIQUE, data BLOB, dependents BLOB)",
    "CREATE TABLE objects (id BLOB UNIQUE, class TEXT, name TEXT, tags TEXT, time REAL, trust INTEGER, "
    "dependencies BLOB, dependents BLOB, states BLOB)",
    "CREATE VIRTUAL TABLE idx_objects_tags USING fts5(tags, content=objects, content_rowid=rowid, "
    "tokenize=\"unicode61 tokenchars '% -.;:_'\")",
    "CREATE TRIGGER objects_after_insert AFTER INSERT ON objects BEGIN  INSERT INTO idx_objects_tags(rowid, "
    "tags) VALUES (NEW.rowid, NEW.tags);END",
    "CREATE TRIGGER objects_after_delete AFTER DELETE ON objects BEGIN  INSERT INTO "
    "idx_objects_tags(idx_objects_tags, rowid, tags) VALUES('delete', OLD.rowid, OLD.tags);END",
    "CREATE TRIGGER objects_after_update AFTER UPDATE ON objects BEGIN  INSERT INTO "
    "idx_objects_tags(idx_objects_tags, rowid, tags) VALUES('delete', OLD.rowid, OLD.tags);  INSERT INTO "
    "idx_objects_tags(                  rowid, tags) VALUES(          NEW.rowid, NEW.tags);END",
    "CREATE TABLE properties (key TEXT UNIQUE, value BLOB)",
    "CREATE INDEX idx_objects_class ON objects (class)",
};

// A byte that a tag keeps as it is: the index's token characters apart from the per-cent sign,
// plus ASCII letters and digits. Per-cent starts an escape and comma separates tags, so both are
// always escaped.
bool IsSafeTagByte(uint8_t c)
{
    return c == ' ' || c == '-' || c == '.' || c == ':' || c == ';' || c == '_' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads one 32-bit value from a read-only connection; -1 when the file or the value cannot be read.
int32_t ReadConfigValue(const NFile& file, bool wantBuild)
{
    if (!file.IsFile())
        return -1;
    // A read-only connection of its own, so reading the version never changes the file and needs
    // no open store.
    NDBHandle db;
    if (db.Open(file, kNDBReadOnly) != kNoErr || !db.HasTable("config"))
        return -1;
    int32_t version = 0;
    // An empty config table leaves the version at 0.
    if (db.Execute("SELECT version FROM config LIMIT 1;",
                   [&](const NDBResult& row) { version = row.GetInt32(0); }) != kNoErr)
        return -1;
    if (!wantBuild)
        return version;
    // The build column only exists from version 5 on, so older files report -1 for the build.
    if (version < 5)
        return -1;
    int32_t build = -1;
    if (db.Execute("SELECT build FROM config LIMIT 1;", [&](const NDBResult& row) { build = row.GetInt32(0); }) !=
        kNoErr)
        return -1;
    return build;
}
} // namespace

Vodir3DWarmerDB::~Vodir3DWarmerDB()
{
    Close();
}

int32_t Vodir3DWarmerDB::GetVersion(const NFile& file)
{
    return ReadConfigValue(file, false);
}

int32_t Vodir3DWarmerDB::GetBuild(const NFile& file)
{
    return ReadConfigValue(file, true);
}

NStatus Vodir3DWarmerDB::Execute(const NDBQuery& query, const NDBResultFunctor& onRow)
{
    return mDB.Execute(query, onRow);
}

NStatus Vodir3DWarmerDB::OpenHandle(const NFile& file, bool inMemory)
{
    return mDB.Open(file, inMemory ? kNDBInMemory : kNDBNone);
}

NStatus Vodir3DWarmerDB::SetAsideDamagedFile(const NFile& file, NStatus cause)
{
    // Kept beside the store for inspection, under a name of its own.
    NFile aside = NFileUtilities::GetUniqueFile(file.GetParent(), file.GetName() + ".damaged");
    // An invalid unique name counts as an I/O failure, and the damaged file then stays where it
    // is.
    NStatus status = aside.IsValid() ? aside.ReplaceWith(file) : kNErrIO;
    if (status == kNoErr)
    {
        // The journal moves with the file, so the set-aside copy keeps any unfinished transaction
        // beside it.
        NFile journal(file.GetPath() + "-journal");
        if (journal.Exists())
            NFile(aside.GetPath() + "-journal").ReplaceWith(journal);
        NLog::Write(NString::Format("Warmer: the store %@ is damaged (status %d); moved to %@, starting a new one",
                                    file.GetPath(), cause, aside.GetPath()));
    }
    else
    {
        NLog::Write(NString::Format("Warmer: the store %@ is damaged (status %d) and could not be moved aside "
                                    "(status %d)",
                                    file.GetPath(), cause, status));
    }
    // A failure here stops Open from reopening the path, so no new store is started over the
    // damaged file.
    return status;
}

NStatus Vodir3DWarmerDB::Open(const NFile& file, bool inMemory)
{
    // Any earlier connection is closed first, so one object can be opened again on another file.
    Close();
    int32_t version = GetVersion(file);
    // Set before any early return, so MigrateTables can reopen the file in the same mode.
    mInMemory = inMemory;
    // A newer schema is refused before any writable handle is opened, so the file is left
    // untouched.
    if (version > kSchemaVersion)
        return kK3DWarmerErrNewerVersion;

    // A stored version below -1 is treated like a file the handle reports as malformed; both take
    // the set-aside path below.
    NStatus status = version < -1 ? kNErrMalformed : OpenHandle(file, inMemory);
    if (status == kNErrMalformed)
    {
        mDB.Close();
        status = SetAsideDamagedFile(file, status);
        // The new file has no tables, so it goes through CreateTables just as an unreadable
        // version does.
        version = -1;
        if (status == kNoErr)
            status = OpenHandle(file, inMemory);
    }

    if (status == kNoErr)
    {
        // -1 covers a missing file, a file without a readable config table and a replaced damaged
        // file. For example, version 4 migrates, while version 6 goes straight to PrepareSession.
        if (version == -1)
            status = CreateTables();
        else if (version < kSchemaVersion)
            status = MigrateTables(version);
    }
    if (status == kNoErr)
        status = PrepareSession();
    // A failed opening never writes an in-memory copy back over the file.
    if (status != kNoErr)
        mDB.Close(false);
    return status;
}

void Vodir3DWarmerDB::Close()
{
    mDB.Close();
}

NStatus Vodir3DWarmerDB::CreateTables()
{
    // All or nothing: a file that already holds tables of these names (another program's database) is left
    // as it was rather than half turned into a store.
    NStatus status = BeginTransaction();
    if (status != kNoErr)
        return status;
    // Statuses are OR-ed, so one failing statement, such as a table that already exists, makes the
    // whole status non-zero and the abort below runs.
    for (const char* statement : kWarmerSchema)
        status |= Execute(statement);
    NDBQuery config("INSERT INTO config (version, build) VALUES (:version, :build)");
    config.SetParameter("version", int32_t(kSchemaVersion));
    config.SetParameter("build", int32_t(0));
    status |= Execute(config);
    if (status == kNoErr)
        return mDB.TransactionCommit();
    // The whole transaction goes: releasing a rolled-back savepoint would still commit an empty change and
    // bump the file's change counter.
    mDB.TransactionAbort();
    return status;
}

NStatus Vodir3DWarmerDB::PrepareSession()
{
    // A negative cache size is in kibibytes in SQLite, so this gives this connection a page cache
    // of about 20 MB.
    return Execute("PRAGMA cache_size=-20000");
}

NStatus Vodir3DWarmerDB::BeginTransaction()
{
    return mDB.TransactionBegin();
}

void Vodir3DWarmerDB::EndTransaction(NStatus& status)
{
    // A failing status rolls the changes back before the transaction is closed.
    if (status != kNoErr)
        mDB.TransactionRollback();
    // The close always runs, and its own failure replaces the status, so a caller sees a failed
    // commit even after successful statements.
    const NStatus released = mDB.TransactionCommit();
    if (released != kNoErr)
        status = released;
}

NDigest128 Vodir3DWarmerDB::GetStateID(const NData& state)
{
    NDigest128 id;
    // An empty state keeps the default-constructed id instead of being hashed.
    if (state.IsNotEmpty())
        MetroHash128::Hash(state.GetData(), state.GetSize(), id.bytes, 0);
    return id;
}

NDigest128 Vodir3DWarmerDB::GetObjectID(const NString& className, const K3DWarmerLinkList& dependencies,
                                        const K3DWarmerLinkList& states)
{
    // Dependencies and states are merged and sorted, so the id rests on the class name and the set
    // of links, not on their order or on which list held them. For example, dependencies {A} with
    // states {B} hash the same as dependencies {B} with states {A}.
    K3DWarmerLinkList links(dependencies);
    links.insert(links.end(), states.begin(), states.end());
    // The link order compares like the serialised 20-byte records.
    std::sort(links.begin(), links.end());

    MetroHash128 hash(0);
    const std::string& name = className.GetStdString();
    // The class name is hashed first, with no length or terminator, then each link as its
    // serialised record.
    hash.Update(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    uint8_t record[K3DWarmerLink::kRecordSize];
    for (const K3DWarmerLink& link : links)
    {
        link.Write(record);
        hash.Update(record, sizeof(record));
    }
    NDigest128 id;
    hash.Finalize(id.bytes);
    return id;
}

NString Vodir3DWarmerDB::EncodeTag(const NString& tag)
{
    const std::string& text = tag.GetStdString();
    // A tag made only of safe bytes is returned as it is.
    auto first = std::find_if(text.begin(), text.end(), [](char c) { return !IsSafeTagByte(uint8_t(c)); });
    if (first == text.end())
        return tag;
    // Bytes of 0x80 and above are escaped too, so an encoded tag is plain ASCII.
    std::string encoded(text.begin(), first);
    static const char kHex[] = "0123456789ABCDEF";
    for (auto c = first; c != text.end(); ++c)
    {
        const uint8_t byte = uint8_t(*c);
        if (IsSafeTagByte(byte))
        {
            encoded.push_back(char(byte));
        }
        else
        {
            // Each unsafe byte becomes a per-cent sign and two upper-case hex digits. For example,
            // a comma becomes %2C, and the UTF-8 bytes of é become %C3%A9.
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xF]);
        }
    }
    return NString(encoded);
}

NString Vodir3DWarmerDB::DecodeTag(const NString& tag)
{
    const std::string& text = tag.GetStdString();
    // Text with no per-cent sign cannot hold an escape and is returned as it is.
    const size_t first = text.find('%');
    if (first == std::string::npos)
        return tag;
    std::string decoded(text, 0, first);
    for (size_t i = first; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && NHexDigitValue(text[i + 1]) >= 0 && NHexDigitValue(text[i + 2]) >= 0)
        {
            // The two digits give the high and low halves of the byte, and the loop then steps
            // past them.
            decoded.push_back(char(NHexDigitValue(text[i + 1]) << 4 | NHexDigitValue(text[i + 2])));
            i += 2;
        }
        else
        {
            // A per-cent sign without two hexadecimal digits is copied as it stands.
            decoded.push_back(text[i]);
        }
    }
    return NString(decoded);
}

NString Vodir3DWarmerDB::EncodeTags(const std::vector<NString>& tags)
{
    std::vector<std::string> encoded;
    for (const NString& tag : tags)
    {
        NString text = EncodeTag(tag);
        // Tags that encode to empty text are dropped before joining.
        if (text.IsNotEmpty())
            encoded.push_back(text.GetStdString());
    }
    // Sorting and removing duplicates make the text canonical: {"b", "a", "b"} becomes "a,b"
    // whatever the order or the repeats.
    std::sort(encoded.begin(), encoded.end());
    encoded.erase(std::unique(encoded.begin(), encoded.end()), encoded.end());
    std::string joined;
    for (const std::string& text : encoded)
    {
        if (!joined.empty())
            joined.push_back(',');
        joined += text;
    }
    return NString(joined);
}

std::vector<NString> Vodir3DWarmerDB::DecodeTags(const NString& text)
{
    std::vector<std::string> pieces;
    const std::string& value = text.GetStdString();
    size_t start = 0;
    for (;;)
    {
        const size_t comma = value.find(',', start);
        // Each piece runs up to the next comma, and the last piece runs to the end of the text.
        pieces.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Only one empty piece is dropped at each end. Empty text therefore gives no tags, while
    // "a,,b" keeps an empty tag in the middle.
    if (!pieces.empty() && pieces.front().empty())
        pieces.erase(pieces.begin());
    if (!pieces.empty() && pieces.back().empty())
        pieces.pop_back();

    std::vector<NString> tags;
    tags.reserve(pieces.size());
    for (const std::string& piece : pieces)
        tags.push_back(DecodeTag(NString(piece)));
    return tags;
}

K3DWarmerLinkList Vodir3DWarmerDB::DecodeLinks(const NData& blob)
{
    K3DWarmerLinkList links;
    // A trailing part shorter than one record is ignored.
    const size_t count = blob.GetSize() / K3DWarmerLink::kRecordSize;
    links.reserve(count);
    for (size_t i = 0; i < count; ++i)
        links.push_back(K3DWarmerLink::Read(blob.GetData(i * K3DWarmerLink::kRecordSize)));
    return links;
}

K3DWarmerLinkList Vodir3DWarmerDB::DecodeIDs(const NData& blob)
{
    K3DWarmerLinkList links;
    // Ids of older files are bare 16-byte digests; each becomes a link with tag 0.
    const size_t count = blob.GetSize() / 16;
    links.reserve(count);
    for (size_t i = 0; i < count; ++i)
        links.push_back(K3DWarmerLink{0, NDigest128::FromBytes(blob.GetData(i * 16))});
    return links;
}

NData Vodir3DWarmerDB::EncodeLinks(const K3DWarmerLinkList& links)
{
    // The blob holds exactly one record per link, in list order, and DecodeLinks reads it back.
    NData blob(links.size() * K3DWarmerLink::kRecordSize);
    for (size_t i = 0; i < links.size(); ++i)
        links[i].Write(blob.GetMutableData(i * K3DWarmerLink::kRecordSize));
    return blob;
}

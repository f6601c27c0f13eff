/*
 * Brings a store file of schema version 2 to 5 up to version 6, one step per version. All steps
 * run inside one transaction on an in-memory copy, which is written back only when every step
 * succeeded. Files of version 1 or older are deleted and created afresh. The step to 5 rebuilds
 * every object: it tags its links from class names, fills in the dependents lists of objects and
 * states, and recomputes each id from class and links, renaming every reference to match. The step
 * to 6 turns the numeric filter columns into encoded tag text held in a full-text index.
 */
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerDBInternal.h"

#include "Warmer/Vodir3DWarmerTags.h"

#include <algorithm>
#include <map>

// One object of a file of version 4 or older on its way to version 5.
struct K3DWarmerMigrate5Info
{
    // The id read from the old file, used to find this object while links are rewired.
    NDigest128 oldID;
    // The id computed from class and links, known only once the object's dependencies have their
    // new ids.
    NDigest128 newID;
    NString className;
    NString name;
    double time = 0.0;
    // Copied unchanged into the version-5 filter columns.
    int64_t filters[5] = {};
    K3DWarmerLinkList dependencies;
    // Filled from other objects' dependency links, each pointing back at the object that depends
    // on this one.
    K3DWarmerLinkList dependents;
    K3DWarmerLinkList states;
};

namespace
{
// One row of a version-5 file on its way to version 6.
struct K3DWarmerMigrate6Info
{
    // The columns are kept as raw blobs, so ids and link lists are copied without being decoded.
    NData id;
    NString className;
    NString name;
    double time = 0.0;
    int32_t trust = 0;
    int64_t filters[5] = {};
    NData dependencies;
    NData dependents;
    NData states;
};

// The version-6 objects table, its tag index and the index's triggers.
const char* const kObjectsSchema6[] = {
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
};

// Indexes of the version-5 objects table, which keep their names after that table is renamed.
const char* const kFilterIndexDrops[] = {
    "DROP INDEX idx_objects_filter0", "DROP INDEX idx_objects_filter1", "DROP INDEX idx_objects_filter2",
    "DROP INDEX idx_objects_filter3", "DROP INDEX idx_objects_filter4",
};
} // namespace

NStatus Vodir3DWarmerDB::MigrateTables(int32_t version)
{
    // The file is taken before closing, since it is reopened below.
    NFile file = mDB.GetFile();
    mDB.Close();

    // Versions 0 and 1 are not migrated: the file is deleted, and Open, finding no version,
    // creates a new store.
    if (version <= 1)
    {
        file.Delete();
        return Open(file, mInMemory);
    }

    // The steps work on a copy in memory, written over the file once they all succeeded.
    NStatus status = mDB.Open(file, kNDBInMemory);
    if (status != kNoErr)
        return status;
    status = BeginTransaction();
    if (status != kNoErr)
    {
        mDB.Close(false);
        return status;
    }

    // Each step raises the file by one version, so a file starts at its own step and runs every
    // later one. For example, version 3 runs the steps to 4, 5 and 6.
    if (status == kNoErr && version <= 2)
        status = MigrateTablesTo3();
    if (status == kNoErr && version <= 3)
        status = MigrateTablesTo4();
    if (status == kNoErr && version <= 4)
        status = MigrateTablesTo5();
    if (status == kNoErr && version <= 5)
        status = MigrateTablesTo6();

    EndTransaction(status);
    if (status == kNoErr)
        status = Execute("VACUUM");
    // A failed migration leaves the file as it was, to be tried again at the next opening.
    const NStatus closed = mDB.Close(status == kNoErr);
    // A failed write-back also fails the migration.
    if (status == kNoErr)
        status = closed;
    // The working handle is reopened on the migrated file in the mode Open asked for.
    if (status == kNoErr)
        status = OpenHandle(file, mInMemory);
    return status;
}

NStatus Vodir3DWarmerDB::MigrateTablesTo3()
{
    // Each step sets its version inside the shared transaction, so a failed step never leaves a
    // raised number in the file.
    NStatus status = Execute("UPDATE config SET version=3");
    status |= Execute("CREATE TABLE replacements (id BLOB UNIQUE, replacement BLOB, date_replaced REAL)");
    return status;
}

NStatus Vodir3DWarmerDB::MigrateTablesTo4()
{
    NStatus status = Execute("UPDATE config SET version=4");
    status |= Execute("CREATE TABLE meta (key TEXT UNIQUE, value BLOB)");
    return status;
}

NStatus Vodir3DWarmerDB::MigrateTablesTo5()
{
    // Moves state blobs and properties into their version-5 tables and makes a new objects table;
    // the old one stays as old_objects for MigrateObjectsTo5 to read.
    static const char* const kSchema[] = {
        "ALTER TABLE config ADD COLUMN build INTEGER",
        "UPDATE config SET version=5, build=0",
        "CREATE TABLE states (id BLOB UNIQUE, data BLOB, dependents BLOB)",
        "INSERT INTO  states (id, data) SELECT id, state FROM state",
        "DROP TABLE state",
        "ALTER TABLE objects RENAME TO old_objects",
        "CREATE TABLE objects (id BLOB UNIQUE, class TEXT, name TEXT, time REAL, trust INTEGER, filter0 INTEGER, "
        "filter1 INTEGER, filter2 INTEGER, filter3 INTEGER, filter4 INTEGER, dependencies BLOB, dependents BLOB, "
        "states BLOB)",
        "CREATE TABLE properties (key TEXT UNIQUE, value BLOB)",
        "INSERT INTO properties (key, value) SELECT key, value FROM meta",
        "DROP TABLE meta",
        "DROP TABLE replacements",
    };
    // The old indexes moved with the renamed table, so they are dropped by name before old_objects
    // itself, and the version-5 indexes are then made on the new table.
    static const char* const kIndexes[] = {
        "DROP INDEX idx_objects_class",
        "DROP INDEX idx_objects_filter0",
        "DROP INDEX idx_objects_filter1",
        "DROP INDEX idx_objects_filter2",
        "DROP INDEX idx_objects_filter3",
        "DROP INDEX idx_objects_filter4",
        "DROP TABLE old_objects",
        "CREATE INDEX idx_objects_class   ON objects (class)",
        "CREATE INDEX idx_objects_filter0 ON objects (filter0)",
        "CREATE INDEX idx_objects_filter1 ON objects (filter1)",
        "CREATE INDEX idx_objects_filter2 ON objects (filter2)",
        "CREATE INDEX idx_objects_filter3 ON objects (filter3)",
        "CREATE INDEX idx_objects_filter4 ON objects (filter4)",
    };

    NStatus status = kNoErr;
    for (const char* statement : kSchema)
        status |= Execute(statement);
    // Objects are rebuilt only when the schema changes succeeded; the index statements run either
    // way and add their statuses.
    if (status == kNoErr)
        status |= MigrateObjectsTo5();
    for (const char* statement : kIndexes)
        status |= Execute(statement);
    return status;
}

NStatus Vodir3DWarmerDB::MigrateObjectsTo5()
{
    std::vector<K3DWarmerMigrate5Info> records;
    ClassMap classes;
    // Old rows store dependencies and states as bare ids. Each object's class is remembered by its
    // old id, so dependency links can be tagged from the classes of their targets.
    NStatus status = Execute("SELECT id, class, name, create_time, filter0, filter1, filter2, filter3, filter4, "
                             "dependencies, state FROM old_objects;",
                             [&](const NDBResult& row) {
                                 K3DWarmerMigrate5Info info;
                                 info.oldID = ReadID(row, 0);
                                 info.className = row.GetString(1);
                                 info.name = row.GetString(2);
                                 info.time = row.GetFloat64(3);
                                 for (size_t i = 0; i < 5; ++i)
                                     info.filters[i] = row.GetInt64(4 + i);
                                 info.dependencies = DecodeIDs(row.GetData(9));
                                 info.states = DecodeIDs(row.GetData(10));
                                 classes[info.oldID] = info.className;
                                 records.push_back(std::move(info));
                             });

    std::map<NDigest128, K3DWarmerLinkList> stateDependents;
    // Every stored state starts with an empty dependents list, so a state link to an unstored blob
    // can be caught below.
    status |= Execute("SELECT id FROM states;",
                      [&](const NDBResult& row) { stateDependents[ReadID(row, 0)] = K3DWarmerLinkList(); });
    if (status != kNoErr)
        return status;

    // Each record's position by old id, used to append dependents to the target record.
    std::unordered_map<NDigest128, size_t> byOldID;
    for (size_t i = 0; i < records.size(); ++i)
        byOldID[records[i].oldID] = i;

    for (K3DWarmerMigrate5Info& record : records)
    {
        // Tags are set before any new id is computed, since GetObjectID hashes the serialised
        // links.
        MigrateDependencyLinks(classes, record.dependencies);
        MigrateStateLinks(record.className, record.states);
        for (const K3DWarmerLink& link : record.dependencies)
        {
            auto target = byOldID.find(link.id);
            if (target == byOldID.end())
                status |= kNErrMalformed;
            else
                records[target->second].dependents.push_back(K3DWarmerLink{link.tag, record.oldID});
        }
        for (const K3DWarmerLink& link : record.states)
        {
            // Links with a zero id are skipped and not checked against the states table.
            if (link.id.IsZero())
                continue;
            auto state = stateDependents.find(link.id);
            if (state == stateDependents.end())
                status |= kNErrMalformed;
            else
                state->second.push_back(K3DWarmerLink{link.tag, record.oldID});
        }
    }
    if (status != kNoErr)
        return status;

    // Objects with fewer dependencies first, so shaders have their new ids before the pipelines that use
    // them.
    std::vector<K3DWarmerMigrate5Info*> order;
    for (K3DWarmerMigrate5Info& record : records)
        order.push_back(&record);
    // stable_sort keeps objects with equal dependency counts in their stored order.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->dependencies.size() < b->dependencies.size();
    });
    K3DWarmerIDMap renames;
    for (K3DWarmerMigrate5Info* record : order)
    {
        // Links to objects already processed get their new ids before this object's own id is
        // hashed. For example, a shader with no dependencies is renamed first, so a pipeline with
        // that one dependency hashes the shader's new id.
        RenameLinks(record->dependencies, renames);
        record->newID = GetObjectID(record->className, record->dependencies, record->states);
        renames[record->oldID] = record->newID;
    }
    // Dependents are renamed only after every object has its new id, since they can point at
    // objects processed later.
    for (K3DWarmerMigrate5Info& record : records)
        RenameLinks(record.dependents, renames);
    for (auto& [id, dependents] : stateDependents)
        RenameLinks(dependents, renames);

    for (const K3DWarmerMigrate5Info& record : records)
    {
        NDBQuery insert("INSERT INTO objects ( id,  class,  name,  time,  trust,  filter0,  filter1,  filter2,  "
                        "filter3,  filter4,  dependencies,  dependents,  states) VALUES (:id, :class, :name, "
                        ":time, :trust, :filter0, :filter1, :filter2, :filter3, :filter4, :dependencies, "
                        ":dependents, :states);");
        insert.SetParameter("id", IDData(record.newID));
        insert.SetParameter("class", record.className);
        insert.SetParameter("name", record.name);
        insert.SetParameter("time", record.time);
        // Migrated objects start at full trust.
        insert.SetParameter("trust", kMaxTrust);
        // The filters are carried over as they are; the step to 6 turns them into tags.
        for (int i = 0; i < 5; ++i)
            insert.SetParameter(NString::Format("filter%d", i), record.filters[i]);
        insert.SetParameter("dependencies", EncodeLinks(record.dependencies));
        insert.SetParameter("dependents", EncodeLinks(record.dependents));
        insert.SetParameter("states", EncodeLinks(record.states));
        status |= Execute(insert);
    }
    // Only states present in the table are updated, each with the renamed list of objects that use
    // it.
    for (const auto& [id, dependents] : stateDependents)
    {
        NDBQuery update("UPDATE states SET dependents=:dependents WHERE id=:id;");
        update.SetParameter("dependents", EncodeLinks(dependents));
        update.SetParameter("id", IDData(id));
        status |= Execute(update);
    }
    return status;
}

NStatus Vodir3DWarmerDB::MigrateTablesTo6()
{
    NStatus status = Execute("UPDATE config SET version=6");
    status |= Execute("ALTER TABLE objects RENAME TO old_objects");
    // The new table's triggers fill the tag index as each row is inserted below.
    for (const char* statement : kObjectsSchema6)
        status |= Execute(statement);

    // Rows are copied only when the schema statements succeeded; the clean-up below runs either
    // way.
    if (status == kNoErr)
    {
        std::vector<K3DWarmerMigrate6Info> records;
        status |= Execute("SELECT id, class, name, time, trust, filter0, filter1, filter2, filter3, filter4, "
                          "dependencies, dependents, states FROM old_objects",
                          [&](const NDBResult& row) {
                              K3DWarmerMigrate6Info info;
                              info.id = row.GetData(0);
                              info.className = row.GetString(1);
                              info.name = row.GetString(2);
                              info.time = row.GetFloat64(3);
                              info.trust = row.GetInt32(4);
                              for (size_t i = 0; i < 5; ++i)
                                  info.filters[i] = row.GetInt64(5 + i);
                              // Link blobs are copied as stored, since version 6 keeps the
                              // version-5 link format.
                              info.dependencies = row.GetData(10);
                              info.dependents = row.GetData(11);
                              info.states = row.GetData(12);
                              records.push_back(std::move(info));
                          });
        for (const K3DWarmerMigrate6Info& record : records)
        {
            NDBQuery insert("INSERT INTO objects ( id,  class,  name,  tags,  time,  trust,  dependencies,  "
                            "dependents,  states) VALUES (:id, :class, :name, :tags, :time, :trust, :dependencies, "
                            ":dependents, :states);");
            insert.SetParameter("id", record.id);
            insert.SetParameter("class", record.className);
            insert.SetParameter("name", record.name);
            // The five filter columns become one encoded tag text.
            insert.SetParameter("tags", MigrateFilterTags(record.filters));
            insert.SetParameter("time", record.time);
            insert.SetParameter("trust", record.trust);
            insert.SetParameter("dependencies", record.dependencies);
            insert.SetParameter("dependents", record.dependents);
            insert.SetParameter("states", record.states);
            status |= Execute(insert);
        }
    }

    for (const char* statement : kFilterIndexDrops)
        status |= Execute(statement);
    // Dropping old_objects also drops its class index, so the index is made again on the new
    // table.
    status |= Execute("DROP TABLE old_objects");
    status |= Execute("CREATE INDEX idx_objects_class ON objects (class)");
    return status;
}

void Vodir3DWarmerDB::MigrateDependencyLinks(const ClassMap& classes, K3DWarmerLinkList& links)
{
    // A dependency's tag comes from the ending of its target's class name. A target with no known
    // class, or with no listed ending, gets tag 0.
    static const std::pair<const char*, uint32_t> kEndings[] = {
        {".vs", K3DWarmerFourCC("wver")}, {".hs", K3DWarmerFourCC("wtco")}, {".ds", K3DWarmerFourCC("wtev")},
        {".gs", K3DWarmerFourCC("wgeo")}, {".ps", K3DWarmerFourCC("wfrg")}, {".cs", K3DWarmerFourCC("wcom")},
    };
    for (K3DWarmerLink& link : links)
    {
        auto entry = classes.find(link.id);
        const NString className = entry != classes.end() ? entry->second : NString("UNKNOWN");
        link.tag = 0;
        // The first matching ending wins.
        for (const auto& [ending, tag] : kEndings)
        {
            if (className.GetStdString().ends_with(ending))
            {
                link.tag = tag;
                break;
            }
        }
    }
}

void Vodir3DWarmerDB::MigrateStateLinks(const NString& className, K3DWarmerLinkList& links)
{
    const std::string& name = className.GetStdString();
    // Classes outside both prefix groups get tag 0 on every state link.
    uint32_t first = 0, further = 0;
    if (name.starts_with("d3d.") || name.starts_with("d3d9."))
    {
        first = K3DWarmerFourCC("dxbc");
        further = K3DWarmerFourCC("vrnt");
    }
    else if (name.starts_with("mtl.") || name.starts_with("vk.") || name.starts_with("gl."))
    {
        first = further = K3DWarmerFourCC("pipe");
    }
    // The first state link takes the first tag and every later link the second; for the mtl., vk.
    // and gl. prefixes both tags are the same.
    for (size_t i = 0; i < links.size(); ++i)
        links[i].tag = i == 0 ? first : further;
}

NString Vodir3DWarmerDB::MigrateFilterTags(const int64_t (&filters)[5])
{
    // Pairs of a bit of filter0 and the tag it stands for.
    static const std::pair<int, const char*> kFlags[] = {
        {0, kK3DWarmerTagBuildDebug},     {1, kK3DWarmerTagBuildRelease},   {4, kK3DWarmerTagPlatformMac},
        {5, kK3DWarmerTagPlatformiOS},    {6, kK3DWarmerTagPlatformLinux},  {7, kK3DWarmerTagPlatformAndroid},
        {8, kK3DWarmerTagPlatformtvOS},   {9, kK3DWarmerTagPlatformSwitch}, {10, kK3DWarmerTagPlatformWindows},
    };
    const uint64_t flags = uint64_t(filters[0]);
    std::vector<NString> tags;
    for (const auto& [bit, tag] : kFlags)
    {
        if (flags & (uint64_t(1) << bit))
            tags.push_back(tag);
    }

    // Bits 15 to 19 of filter0 pick the first level number covered by filter2, in steps of 64. The
    // lowest set bit wins, and none set gives 0.
    int first = 0;
    if (flags & 0x8000)
        first = 0;
    else if (flags & 0x10000)
        first = 64;
    else if (flags & 0x20000)
        first = 128;
    else if (flags & 0x40000)
        first = 192;
    else if (flags & 0x80000)
        first = 256;
    const uint64_t levels = uint64_t(filters[2]);
    // Each set bit i of filter2 adds the level tag for first + i. For example, filter0 with
    // 0x10000 set and filter2 with bits 0 and 3 set give levels 64 and 67.
    for (int i = 0; i < 64; ++i)
    {
        if (levels & (uint64_t(1) << i))
            tags.push_back(NString::Format(kK3DWarmerTagAppLevelN, first + i));
    }
    // The tags are encoded, sorted and joined in the same way as those a version-6 store writes.
    return EncodeTags(tags);
}

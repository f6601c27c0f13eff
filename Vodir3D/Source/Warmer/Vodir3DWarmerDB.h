#pragma once

#include "Forward.h"
#include "NDBHandle.h"
#include "NData.h"
#include "NDigest.h"
#include "NFile.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

struct K3DWarmerMigrate5Info;

// The warmer's store: one SQLite file (schema version 6) with every recorded warmer object, its tags,
// creation time and trust, its links to the objects it is built from and to its state blobs, and the state
// blobs themselves, kept once per distinct content and compressed.
//
// Statuses: 0 on success; the foundation kit's codes pass through; -19 for a file of a newer schema, -10
// for a missing or damaged state blob or an unresolved link during a migration. Operations that run
// several statements combine their statuses with a bitwise OR.
class Vodir3DWarmerDB
{
  public:
    static constexpr int32_t kSchemaVersion = 6;
    static constexpr int64_t kMaxTrust = 5;

    using ClassMap = std::unordered_map<NDigest128, NString>;

    Vodir3DWarmerDB() = default;
    virtual ~Vodir3DWarmerDB();
    Vodir3DWarmerDB(const Vodir3DWarmerDB&) = delete;
    Vodir3DWarmerDB& operator=(const Vodir3DWarmerDB&) = delete;

    // Opens `file`, creating or migrating it to version 6. A damaged file is moved aside (kept for
    // inspection), logged, and replaced by a new store. A sound database that cannot take the tables (another
    // program's file) fails and is left byte for byte as it was.
    NStatus Open(const NFile& file, bool inMemory);
    void Close();
    bool IsOpen() const { return mDB.IsOpen(); }

    // The file's schema version and build number; -1 for anything that cannot be read. Never change it.
    static int32_t GetVersion(const NFile& file);
    static int32_t GetBuild(const NFile& file);

    NStatus BeginTransaction();
    void EndTransaction(NStatus& status);

    // Ids, encoders and decoders.
    static NDigest128 GetStateID(const NData& state);
    static NDigest128 GetObjectID(const NString& className, const K3DWarmerLinkList& dependencies,
                                  const K3DWarmerLinkList& states);
    static NString EncodeTag(const NString& tag);
    static NString EncodeTags(const std::vector<NString>& tags);
    static NString DecodeTag(const NString& tag);
    static std::vector<NString> DecodeTags(const NString& text);
    static K3DWarmerLinkList DecodeLinks(const NData& blob);
    static K3DWarmerLinkList DecodeIDs(const NData& blob);
    static NData EncodeLinks(const K3DWarmerLinkList& links);

    // Object operations.
    K3DWarmerIDSet GetUntrustedObjects();
    ClassMap GetObjects(const std::vector<NString>& classes, const std::vector<NString>& tags);
    ClassMap GetDependencies(const K3DWarmerLinkList& links, const std::vector<NString>& classes);
    NStatus LoadObject(Vodir3DWarmerObject& object);
    NStatus StoreObject(Vodir3DWarmerObject& object, const std::vector<NString>& tags, bool& stored);
    NStatus UpdateLink(const NDigest128& id, const K3DWarmerLink& link, K3DWarmerLinkUpdate update);
    K3DWarmerLinkList GetLinks(const NString& table, const NString& column, const NDigest128& id);
    NStatus SetLinks(const NString& table, const NString& column, const NDigest128& id,
                     const K3DWarmerLinkList& links);
    NStatus ReplaceObject(const NDigest128& oldID, const NDigest128& newID, K3DWarmerIDMap& renames);
    NStatus RenamedDependency(const NDigest128& id, K3DWarmerIDMap& renames);
    void RenamedLinks(const K3DWarmerIDMap& renames, const NString& table, const NString& column,
                      const NDigest128& id);
    NStatus UpdateObjectTags(const NDigest128& id, const std::vector<NString>& tags, bool& changed);
    NStatus DeleteObject(const NDigest128& id, K3DWarmerReason reason);
    NStatus UpdateObjectTime(const NDigest128& id, double seconds, bool& significant);
    NStatus UpdateObjectTrust(const NDigest128& id, int64_t delta);
    std::vector<NString> GetObjectTags(const NDigest128& id);
    NData GetProperty(const NString& key);
    std::vector<NString> GetLoadOrder();
    std::vector<NString> GetDistinctTags();

  private:
    NStatus OpenHandle(const NFile& file, bool inMemory);
    NStatus SetAsideDamagedFile(const NFile& file, NStatus cause);
    NStatus CreateTables();
    NStatus PrepareSession();
    NStatus Execute(const NDBQuery& query, const NDBResultFunctor& onRow = nullptr);
    NStatus RenamedDependency(const NDigest128& id, K3DWarmerIDMap& renames, K3DWarmerIDSet& visiting);

    // Migrations from older schema versions.
    NStatus MigrateTables(int32_t version);
    NStatus MigrateTablesTo3();
    NStatus MigrateTablesTo4();
    NStatus MigrateTablesTo5();
    NStatus MigrateTablesTo6();
    NStatus MigrateObjectsTo5();
    static void MigrateDependencyLinks(const ClassMap& classes, K3DWarmerLinkList& links);
    static void MigrateStateLinks(const NString& className, K3DWarmerLinkList& links);
    static NString MigrateFilterTags(const int64_t (&filters)[5]);

    NDBHandle mDB;
    bool mInMemory = false;
};

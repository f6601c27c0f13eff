/*
 * Builds store files in the older schemas, versions 2 to 5, directly with SQL, then checks what
 * Vodir3DWarmerDB::Open makes of them. The expected results are version 6 tables, filter columns
 * turned into tag text, untagged id lists turned into tagged links with ids recomputed from
 * content, and files left untouched when migration fails. WriteOldFile writes the tables and rows
 * from OldObject descriptions. State blobs are fixed texts keyed by their hash, so StateText can
 * turn any migrated state id back into its text for comparison.
 */
#include "NDataCompressor.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "WarmerTestFolder.h"

#include <cstring>
#include <set>

namespace WarmerMigrationTests
{
constexpr uint32_t kDxbc = K3DWarmerFourCC("dxbc");
constexpr uint32_t kVrnt = K3DWarmerFourCC("vrnt");
constexpr uint32_t kPipe = K3DWarmerFourCC("pipe");

// Fills all 16 bytes with one value, so each test object has a fixed, recognisable id.
NDigest128 OldID(uint8_t value)
{
    NDigest128 id;
    for (uint8_t& byte : id.bytes)
        byte = value;
    return id;
}

// Concatenates raw 16-byte ids with no tags, which is the list format written for versions 2 to 4.
NData IDList(const std::vector<NDigest128>& ids)
{
    NData data;
    for (const NDigest128& id : ids)
        data.AppendData(16, id.bytes);
    return data;
}

// Objects of an older file: a vertex shader with two states, a fragment shader and a pipeline over both.
struct OldObject
{
    NDigest128 id;
    const char* className;
    // Old filter columns that migration turns into tag text; filter1, filter3 and filter4 are
    // always written as zero.
    int64_t filter0;
    int64_t filter2;
    // Ids of other objects; only versions up to 4 write them, and version 5 rows get an empty
    // dependency blob.
    std::vector<NDigest128> dependencies;
    // Ids of state blobs, each of which is also written as one row of the state table.
    std::vector<NDigest128> states;
};

const NDigest128 kVertex = OldID(1), kFragment = OldID(2), kPipeline = OldID(3);

// State blobs are keyed by the hash of their bytes, in old files as in new ones.
const char* const kStateTexts[] = {"vertex code", "vertex variant", "fragment code", "pipeline description"};

NDigest128 StateID(size_t index)
{
    return Vodir3DWarmerDB::GetStateID(NData(strlen(kStateTexts[index]), kStateTexts[index]));
}

const NDigest128 kStateV1 = StateID(0), kStateV2 = StateID(1), kStateF = StateID(2), kStateP = StateID(3);

// Looks an id up by hashing each fixed text in turn; an unknown id gives an empty string.
std::string StateText(const NDigest128& id)
{
    for (size_t i = 0; i < std::size(kStateTexts); ++i)
    {
        if (StateID(i) == id)
            return kStateTexts[i];
    }
    return {};
}

class Migration : public WarmerTestFolder
{
  protected:
    // Writes a file of schema version 2, 3 or 4 (old tables), or 5.
    void WriteOldFile(const NFile& file, int version, const std::vector<OldObject>& objects)
    {
        std::vector<std::string> schema;
        // Versions 2 to 4 share the objects and state tables with untagged lists, and each later
        // version adds one table on top.
        if (version <= 4)
        {
            schema = {"CREATE TABLE config (version INTEGER)",
                      "INSERT INTO config (version) VALUES (" + std::to_string(version) + ")",
                      "CREATE TABLE objects (id BLOB UNIQUE, class TEXT, name TEXT, create_time REAL, filter0 "
                      "INTEGER, filter1 INTEGER, filter2 INTEGER, filter3 INTEGER, filter4 INTEGER, dependencies "
                      "BLOB, state BLOB)",
                      "CREATE TABLE state (id BLOB UNIQUE, state BLOB)"};
            if (version >= 3)
                schema.push_back("CREATE TABLE replacements (id BLOB UNIQUE, replacement BLOB, date_replaced REAL)");
            if (version >= 4)
            {
                schema.push_back("CREATE TABLE meta (key TEXT UNIQUE, value BLOB)");
                // Version 4 stores a load-order value, which migration must carry over into
                // properties.
                schema.push_back("INSERT INTO meta VALUES ('LoadOrder', CAST('app:level2' AS BLOB))");
            }
        }
        else
        {
            // Version 5 already has the states and properties tables and tagged links, but still
            // has the filter columns.
            schema = {"CREATE TABLE config (version INTEGER, build INTEGER)",
                      "INSERT INTO config VALUES (5, 0)",
                      "CREATE TABLE states (id BLOB UNIQUE, data BLOB, dependents BLOB)",
                      "CREATE TABLE objects (id BLOB UNIQUE, class TEXT, name TEXT, time REAL, trust INTEGER, "
                      "filter0 INTEGER, filter1 INTEGER, filter2 INTEGER, filter3 INTEGER, filter4 INTEGER, "
                      "dependencies BLOB, dependents BLOB, states BLOB)",
                      "CREATE TABLE properties (key TEXT UNIQUE, value BLOB)"};
        }
        // Every version gets the class index and five filter indexes; after migration, only the
        // class index remains.
        schema.push_back("CREATE INDEX idx_objects_class ON objects (class)");
        for (int i = 0; i < 5; ++i)
            schema.push_back("CREATE INDEX idx_objects_filter" + std::to_string(i) + " ON objects (filter" +
                             std::to_string(i) + ")");
        RunSQL(file, schema);

        NDBHandle db;
        ASSERT_EQ(db.Open(file), kNoErr);
        // A set, so that a state shared by several objects is inserted once into the UNIQUE id
        // column.
        std::set<NDigest128> states;
        for (const OldObject& object : objects)
        {
            // The version 5 row adds a trust column fixed at 5 and a NULL dependents column.
            NDBQuery insert(version <= 4
                                ? "INSERT INTO objects VALUES (:id, :class, 'name', 0.5, :f0, 0, :f2, 0, 0, :deps, "
                                  ":states)"
                                : "INSERT INTO objects VALUES (:id, :class, 'name', 0.5, 5, :f0, 0, :f2, 0, 0, "
                                  ":deps, NULL, :states)");
            insert.SetParameter("id", NData(16, object.id.bytes));
            insert.SetParameter("class", object.className);
            insert.SetParameter("f0", object.filter0);
            insert.SetParameter("f2", object.filter2);
            if (version <= 4)
            {
                insert.SetParameter("deps", IDList(object.dependencies));
                insert.SetParameter("states", IDList(object.states));
            }
            else
            {
                K3DWarmerLinkList links;
                // Version 5 links carry tags, and every state here is tagged kPipe.
                for (const NDigest128& id : object.states)
                    links.push_back(K3DWarmerLink{kPipe, id});
                insert.SetParameter("deps", NData());
                insert.SetParameter("states", Vodir3DWarmerDB::EncodeLinks(links));
            }
            ASSERT_EQ(db.Execute(insert), kNoErr) << db.GetLastError().GetUTF8();
            states.insert(object.states.begin(), object.states.end());
        }
        for (const NDigest128& id : states)
        {
            NDBQuery insert(version <= 4 ? "INSERT INTO state VALUES (:id, :data)"
                                         : "INSERT INTO states (id, data) VALUES (:id, :data)");
            insert.SetParameter("id", NData(16, id.bytes));
            const std::string text = StateText(id);
            // State data is stored compressed; loading a migrated object gives back the plain
            // text.
            insert.SetParameter("data", NDataCompressor::Compress(NData(text.size(), text.data())));
            ASSERT_EQ(db.Execute(insert), kNoErr);
        }
    }

    static std::vector<OldObject> ShadersAndPipeline()
    {
        // The pipeline comes first, before the shaders it depends on, so the rows are not in
        // dependency order. Its filters 0x22 and 5 turn into app:level0, app:level2, build:release
        // and os:ios.
        return {{kPipeline, "mtl.rp", 0x22, 5, {kVertex, kFragment}, {kStateP}},
                {kVertex, "d3d9.vs", 0x2, 0, {}, {kStateV1, kStateV2}},
                {kFragment, "d3d9.ps", 0x2, 0, {}, {kStateF}}};
    }

    // Table names in order, leaving out those whose names start with idx_objects_tags_.
    static std::vector<std::string> Tables(const NFile& file)
    {
        return QueryText(file, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                               "'idx_objects_tags_%' ORDER BY name");
    }
};

TEST_F(Migration, OlderVersionsReachVersion6WithTaggedLinks)
{
    for (int version : {2, 3, 4})
    {
        SCOPED_TRACE(version);
        mFolder.DeleteContents();
        const NFile file = Child("K3DWarmer.db");
        WriteOldFile(file, version, ShadersAndPipeline());

        Vodir3DWarmerDB db;
        ASSERT_EQ(db.Open(file, false), kNoErr);
        // Open migrates the file in place, so the file itself now reports version 6 and build 0.
        EXPECT_EQ(Vodir3DWarmerDB::GetVersion(file), 6);
        EXPECT_EQ(Vodir3DWarmerDB::GetBuild(file), 0);
        EXPECT_EQ(Tables(file), (std::vector<std::string>{"config", "idx_objects_tags", "objects", "properties",
                                                          "states"}));
        // Only the class index is left; entries whose sql is NULL are not compared.
        EXPECT_EQ(QueryText(file, "SELECT sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"),
                  std::vector<std::string>{"CREATE INDEX idx_objects_class ON objects (class)"});
        // Only version 4 had a meta table, and its load-order value is now the single row of
        // properties.
        EXPECT_EQ(QueryText(file, "SELECT CAST(value AS TEXT) FROM properties"),
                  version == 4 ? std::vector<std::string>{"app:level2"} : std::vector<std::string>{});

        // Every object is found by its tags and re-identified from its tagged links.
        const auto selected = db.GetObjects({"mtl.rp", "d3d9.vs", "d3d9.ps"}, {"build:release", "os:ios",
                                                                                "app:level2"});
        ASSERT_EQ(selected.size(), 3u);
        NDigest128 pipelineID, vertexID;
        for (const auto& [id, className] : selected)
        {
            Vodir3DWarmerObject object(nullptr, id);
            ASSERT_EQ(db.LoadObject(object), kNoErr);
            // Migrated ids are computed from the class, the tagged dependencies and the tagged
            // states, not kept from the old file.
            EXPECT_EQ(Vodir3DWarmerDB::GetObjectID(className, object.GetDependencies(), object.GetStates()), id);
            if (className == "mtl.rp")
                pipelineID = id;
            if (className == "d3d9.vs")
                vertexID = id;
        }

        Vodir3DWarmerObject pipeline(nullptr, pipelineID);
        ASSERT_EQ(db.LoadObject(pipeline), kNoErr);
        const K3DWarmerLinkList dependencies = pipeline.GetDependencies();
        ASSERT_EQ(dependencies.size(), 2u);
        // Each dependency gets a tag from the class of the object it links to, wver for the vertex
        // shader and wfrg for the fragment shader, and points at the new id.
        EXPECT_EQ(dependencies[0], (K3DWarmerLink{K3DWarmerFourCC("wver"), vertexID}));
        EXPECT_EQ(dependencies[1].tag, K3DWarmerFourCC("wfrg"));
        // The pipeline's one state is tagged pipe and loads back as its original text.
        EXPECT_EQ(pipeline.GetStates(), (K3DWarmerLinkList{{kPipe, kStateP}}));
        const std::string text = StateText(kStateP);
        EXPECT_EQ(pipeline.GetState(kPipe), NData(text.size(), text.data()));
        EXPECT_EQ(std::vector<std::string>{"app:level0,app:level2,build:release,os:ios"},
                  QueryText(file, "SELECT tags FROM objects WHERE class='mtl.rp'"));

        Vodir3DWarmerObject vertex(nullptr, vertexID);
        ASSERT_EQ(db.LoadObject(vertex), kNoErr);
        // The vertex shader's two states get dxbc and vrnt, in their old order.
        EXPECT_EQ(vertex.GetStates(), (K3DWarmerLinkList{{kDxbc, kStateV1}, {kVrnt, kStateV2}}));
        // Reverse links are built too: the vertex shader lists the pipeline as a dependent, and
        // the variant state lists the shader, each with the tag of the forward link.
        EXPECT_EQ(db.GetLinks("objects", "dependents", vertexID),
                  (K3DWarmerLinkList{{K3DWarmerFourCC("wver"), pipelineID}}));
        EXPECT_EQ(db.GetLinks("states", "dependents", kStateV2), (K3DWarmerLinkList{{kVrnt, vertexID}}));
    }
}

TEST_F(Migration, FilterColumnsBecomeTags)
{
    struct Case
    {
        int64_t filter0;
        int64_t filter2;
        const char* tags;
    };
    // Each row gives the two old filter columns and the sorted tag text the migrated object must
    // have; the last row has no filters and so no tags.
    const Case cases[] = {
        {0x22, 5, "app:level0,app:level2,build:release,os:ios"},
        {0x10000, 0x2, "app:level65"},
        {0x18000, 0x1, "app:level0"},
        {0x80000, int64_t(uint64_t(1) << 63), "app:level319"},
        {0x7F1, 0, "build:debug,os:android,os:ios,os:linux,os:macos,os:switch,os:tvos,os:windows"},
        {0, 0, ""},
    };
    std::vector<OldObject> objects;
    for (size_t i = 0; i < std::size(cases); ++i)
        objects.push_back({OldID(uint8_t(i + 1)), "d3d9.vs", cases[i].filter0, cases[i].filter2, {}, {kStateV1}});
    const NFile file = Child("K3DWarmer.db");
    WriteOldFile(file, 5, objects);

    Vodir3DWarmerDB db;
    ASSERT_EQ(db.Open(file, false), kNoErr);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // Version 5 ids are kept as they are.
        EXPECT_EQ(Vodir3DWarmerDB::EncodeTags(db.GetObjectTags(OldID(uint8_t(i + 1)))), cases[i].tags) << i;
    }
    // The migrated tags are indexed: a lookup by app:level65 finds only the object from the second
    // row.
    EXPECT_EQ(db.GetObjects({"d3d9.vs"}, {"app:level65"}).size(), 1u);
}

TEST_F(Migration, DanglingLinkLeavesTheFileAtItsVersion)
{
    std::vector<OldObject> objects = ShadersAndPipeline();
    objects[0].dependencies.push_back(OldID(99)); // no such row
    NFile file = Child("K3DWarmer.db");
    WriteOldFile(file, 4, objects);
    // A snapshot of the raw bytes shows that a failed migration writes nothing back.
    const NData before = file.GetData();

    // Both open paths must fail, leave the database closed and keep the file at version 4, byte
    // for byte.
    for (bool inMemory : {false, true})
    {
        Vodir3DWarmerDB db;
        EXPECT_NE(db.Open(file, inMemory), kNoErr);
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(Vodir3DWarmerDB::GetVersion(file), 4);
        EXPECT_EQ(file.GetData(), before);
    }
}

TEST_F(Migration, Versions0And1AreCreatedAnew)
{
    // The first pass leaves config with no version row, and the second stores version 1; the
    // CREATE text only acts as a label here.
    for (const char* config : {"CREATE TABLE config (version INTEGER)", "INSERT INTO config VALUES (1)"})
    {
        mFolder.DeleteContents();
        const NFile file = Child("K3DWarmer.db");
        std::vector<std::string> statements{"CREATE TABLE config (version INTEGER)",
                                            "CREATE TABLE objects (id BLOB)"};
        if (std::string(config).starts_with("INSERT"))
            statements.push_back(config);
        RunSQL(file, statements);
        Vodir3DWarmerDB db;
        // Both files are opened as a new store: the file then reports version 6 and its objects
        // table is empty.
        ASSERT_EQ(db.Open(file, true), kNoErr);
        db.Close();
        EXPECT_EQ(Vodir3DWarmerDB::GetVersion(file), 6);
        EXPECT_EQ(QueryText(file, "SELECT COUNT() FROM objects"), std::vector<std::string>{"0"});
    }
}
} // namespace WarmerMigrationTests

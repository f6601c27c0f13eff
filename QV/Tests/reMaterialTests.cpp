/*
 * Tests the binary material sets and the material manager by building their three input images in
 * memory: a hash table mapping names to record indices, a block of fixed-size material records,
 * and a pool of NUL-terminated strings that the records point into. Table, Records and Strings
 * build these images and LoadChunk passes them to a ChunkedMaterials, so each test can vary one
 * image to reach one loader check. Further tests cover instance-count capping in
 * Material::LoadFrom, the XML description parser and the manager's lookup order, where a parsable
 * XML file in the mounted file system wins over the chunks and the first chunk added wins among
 * them.
 */
#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "crError.h"
#include "dtSSV.h"
#include "dtSuperFastHash.h"
#include "luaVars.h"
#include "reRenderConfig.h"
#include "reGameSwitches.h"
#include "reMaterialManager.h"
#include "reMaterialPersist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace reMaterialTests
{

using Bytes = std::vector<uint8_t>;

// Writes v in host byte order at byte offset at; the caller must already have sized out to hold at
// + 4 bytes.
void Put32(Bytes& out, size_t at, uint32_t v)
{
    std::memcpy(out.data() + at, &v, 4);
}

// Builds a table image: a 32-byte header with the magic at 0 and the entry count at 8, then three
// parallel arrays of n 32-bit words (name hashes, offsets into the trailing string pool, values),
// then the pool. For two entries the arrays start at 32, 40 and 48, and the pool starts at 56.
Bytes Table(std::vector<std::pair<std::string, uint32_t>> entries)
{
    // Entries are ordered by name hash; the stable sort keeps the given order for names whose
    // hashes are equal, so the image comes out the same on every run.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return YOK::SuperFastHash(a.first.c_str()) < YOK::SuperFastHash(b.first.c_str());
    });
    const size_t n = entries.size();
    Bytes image(32 + 12 * n);
    Put32(image, 0, YOK::SSV::Magic);
    Put32(image, 8, uint32_t(n));
    std::string strings;
    for (size_t i = 0; i < n; ++i)
    {
        Put32(image, 32 + 4 * i, YOK::SuperFastHash(entries[i].first.c_str()));
        Put32(image, 32 + 4 * n + 4 * i, uint32_t(strings.size()));
        Put32(image, 32 + 8 * n + 4 * i, entries[i].second);
        // The offset was written before this name is appended, so it points at the name's first
        // byte within the pool.
        strings += entries[i].first + '\0';
    }
    image.insert(image.end(), strings.begin(), strings.end());
    return image;
}

// A strings file holding the texts in order; offsets[i] receives the offset of text i.
Bytes Strings(const std::vector<std::string>& texts, std::vector<uint32_t>& offsets)
{
    // The eight-byte header is the tag followed by four zero bytes; offsets count from after it,
    // so {"rock", "fx/rock.fx", "tree"} gives 0, 5 and 16.
    Bytes out = {'S', 'R', 'T', 'S', 0, 0, 0, 0};
    for (const std::string& t : texts)
    {
        offsets.push_back(uint32_t(out.size() - 8));
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    }
    return out;
}

// Records naming the material at `nameOffset`, with shader `shaderOffset` and the given instance count.
Bytes Records(const std::vector<std::pair<uint32_t, uint32_t>>& names, int32_t instances = 1, size_t tail = 0)
{
    // Each record is 108 bytes after the eight-byte header; tail adds that many zero bytes after
    // the last whole record, making a partial one.
    Bytes out = {'S', 'L', 'T', 'M', 0, 0, 0, 0};
    for (const auto& [name, shader] : names)
    {
        Bytes rec(108, 0);
        // The first seven words are filled with all ones before the fields these tests use are
        // written.
        for (int k = 0; k < 7; ++k)
            Put32(rec, size_t(4 * k), 0xFFFFFFFFu);
        Put32(rec, 28, name);
        Put32(rec, 32, shader);
        Put32(rec, 52, 0x2); // alpha test
        Put32(rec, 60, uint32_t(instances));
        const float one = 1.0f;
        // The record's last word holds the float 1.0.
        std::memcpy(rec.data() + 104, &one, 4);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    out.resize(out.size() + tail, 0);
    return out;
}

const char* LoadChunk(QV::MaterialManager::ChunkedMaterials& c, const Bytes& t, const Bytes& r, const Bytes& s)
{
    return c.LoadImages("Materials/x.mtlbin", t.data(), t.size(), r.data(), r.size(), s.data(), s.size());
}

TEST(MaterialSets, RecordsStringsAndIndicesAreChecked)
{
    std::vector<uint32_t> off;
    const Bytes strings = Strings({"rock", "fx/rock.fx", "tree"}, off);
    {
        // A partial record is ignored: 8 + 216 + 5 bytes hold two.
        QV::MaterialManager::ChunkedMaterials c;
        ASSERT_EQ(LoadChunk(c, Table({{"rock", 0}, {"tree", 1}}), Records({{off[0], off[1]}, {off[2], 0xFFFFFFFFu}}, 1, 5),
                            strings),
                  nullptr);
        EXPECT_EQ(c.GetCount(), 2u);
        QV::Material* rock = c.Find("rock");
        ASSERT_NE(rock, nullptr);
        EXPECT_STREQ(rock->name, "rock");
        EXPECT_STREQ(rock->shaderName, "fx/rock.fx");
        EXPECT_EQ(rock->def.features & 0x10000u, 0x10000u); // alpha test feature from the render flag
        // The tree record's shader offset is all ones, and right after loading its shaders are not
        // initialised.
        EXPECT_FALSE(c.Find("tree")->AreShadersInitialized());
        EXPECT_EQ(c.Find("bush"), nullptr);
    }
    QV::MaterialManager::ChunkedMaterials c;
    Bytes shortRecords = Records({});
    // Eight header bytes plus 107 is one byte short of a single record, so the load succeeds with
    // no materials.
    shortRecords.resize(8 + 107);
    EXPECT_EQ(LoadChunk(c, Table({}), shortRecords, strings), nullptr);
    EXPECT_EQ(c.GetCount(), 0u);

    // Each case breaks one image and keeps the other two valid: the table points at record 1 of
    // one, offset 999 lies past the 21-byte pool, offset 18 starts inside "tree" in a pool cut
    // before its last NUL, and the headers or table bytes are corrupted.
    struct Case
    {
        const char* what;
        Bytes table, records, strings;
    } cases[] = {
        {"index past the records", Table({{"rock", 1}}), Records({{off[0], off[1]}}), strings},
        {"name offset past the pool", Table({{"rock", 0}}), Records({{999, off[1]}}), strings},
        {"name without its NUL", Table({{"rock", 0}}), Records({{off[2] + 2, off[1]}}),
         Bytes(strings.begin(), strings.end() - 1)},
        {"records magic", Table({{"rock", 0}}), Bytes{'X', 'L', 'T', 'M', 0, 0, 0, 0}, strings},
        {"records version", Table({{"rock", 0}}), Bytes{'S', 'L', 'T', 'M', 1, 0, 0, 0}, strings},
        {"strings magic", Table({{"rock", 0}}), Records({{off[0], off[1]}}), Bytes{'S', 'R', 'T', 'X', 0, 0, 0, 0}},
        {"table", Bytes{1, 2, 3}, Records({{off[0], off[1]}}), strings},
    };
    for (const Case& k : cases)
    {
        // The same ChunkedMaterials is reused across cases; every failure must return
        // ErrInvalidFormat and leave "rock" unfindable.
        EXPECT_EQ(LoadChunk(c, k.table, k.records, k.strings), ErrInvalidFormat) << k.what;
        EXPECT_EQ(c.Find("rock"), nullptr) << k.what;
    }
}

// The game's switch decides which binary materials draw two-sided, by material name; without it none does.
TEST(MaterialSets, TheGamesSwitchMakesMaterialsTwoSided)
{
    std::vector<uint32_t> off;
    const Bytes strings = Strings({"Vegetation/Palm/idle.mtl.xml", "Houses/wall.mtl.xml", "fx/mesh.fx"}, off);
    const Bytes table = Table({{"Vegetation/Palm/idle.mtl.xml", 0}, {"Houses/wall.mtl.xml", 1}});
    const Bytes records = Records({{off[0], off[2]}, {off[1], off[2]}});
    // The lambda captures nothing, so it records the names it is asked about in a static vector,
    // which is cleared first so a repeated run starts empty.
    static std::vector<std::string> asked;
    asked.clear();
    QV::GameSwitches switches;
    switches.twoSidedShader = [](const char* name)
    {
        asked.emplace_back(name);
        // 11 is the length of "Vegetation/", so only names under that prefix answer true.
        return std::strncmp(name, "Vegetation/", 11) == 0;
    };
    for (const bool installed : {true, false})
    {
        SCOPED_TRACE(installed);
        // The default GameSwitches in the second pass means no switch is installed.
        QV::SetGameSwitches(installed ? switches : QV::GameSwitches());
        QV::MaterialManager::ChunkedMaterials c;
        ASSERT_EQ(LoadChunk(c, table, records, strings), nullptr);
        EXPECT_EQ(c.Find("Vegetation/Palm/idle.mtl.xml")->GetRenderFlags() & QV::MTL_TWO_SIDED,
                  installed ? unsigned(QV::MTL_TWO_SIDED) : 0u);
        EXPECT_EQ(c.Find("Houses/wall.mtl.xml")->GetRenderFlags() & QV::MTL_TWO_SIDED, 0u);
    }
    // Restoring the default switches keeps later tests from calling this callback.
    QV::SetGameSwitches({});
    // The callback is asked once per material, in record order, and only in the pass where it was
    // installed.
    EXPECT_EQ(asked, (std::vector<std::string>{"Vegetation/Palm/idle.mtl.xml", "Houses/wall.mtl.xml"}));
}

TEST(MaterialSets, InstanceCountIsCappedAndClamped)
{
    // The engine's limited instance cap for this test (its default, 1, would not instance).
    struct Cap
    {
        // exchange installs a cap of 4 and keeps the old value, which the destructor puts back
        // even when an assertion ends the test early.
        int saved = QV::RenderConfig::MaxInstanceCap.exchange(4);
        ~Cap() { QV::RenderConfig::MaxInstanceCap = saved; }
    } cap;
    QV::MaterialPersist p;
    p.NumInstances = 8;
    p.AlphaBlend = 4; // "2pass"
    QV::Material m;
    m.LoadFrom(&p, "m");
    EXPECT_EQ(m.instanceCount, 4);
    // The top byte of the features holds the instance count minus one: 4 gives 3, 32 gives 31 and
    // 1 gives 0.
    EXPECT_EQ(m.GetFeatures() >> 56, 3u);
    EXPECT_EQ(m.alphaBlendMode, 4);
    // Blend mode 4 sets neither the alpha-blended render flag nor the 0xC0000000 feature bits,
    // while mode 2 below sets both.
    EXPECT_EQ(m.GetRenderFlags() & QV::MTL_ALPHA_BLENDED, 0u);
    EXPECT_EQ(m.GetFeatures() & 0xC0000000u, 0u);

    QV::RenderConfig::MaxInstanceCap = 1024;
    p.NumInstances = 100; // MAX_INST has no variant past 32
    m.LoadFrom(&p, "m");
    EXPECT_EQ(m.instanceCount, 32);
    EXPECT_EQ(m.GetFeatures() >> 56, 31u);
    p.NumInstances = 1;
    p.AlphaBlend = 2;
    m.LoadFrom(&p, "m");
    EXPECT_EQ(m.GetFeatures() >> 56, 0u);
    EXPECT_EQ(m.GetFeatures() & 0xC0000000u, 0x80000000u);
    EXPECT_EQ(m.GetRenderFlags() & QV::MTL_ALPHA_BLENDED, QV::MTL_ALPHA_BLENDED);
    // A material with no sub-materials counts as one and returns itself as sub-material 0.
    EXPECT_EQ(m.GetNumSubMaterials(), 1);
    EXPECT_EQ(m.GetSubMaterial(0), &m);

    // Lookups leave the feature flags as they were.
    const uint64_t before = m.GetFeatures();
    m.GetShader(0x80000);
    EXPECT_EQ(m.GetFeatures(), before);
}

TEST(MaterialXml, DescriptionsAttributesAndNames)
{
    const std::string xml = "<Property Opacity='5'/>"
                            "<Material>"
                            "  <DiffuseMap Name='/tex/a.dds' mc='5'/>"
                            "  <NormalMap Name='n.dds' mc='-3'/>"
                            "  <Property AlphaBlend='blend' TwoSided='1' USize='2.5'/>"
                            "  <Property AlphaBlend='Additive' Compression='dxt3'/>"
                            "  <Shader Name='fx/a.fx'/>"
                            "  <Material><Material><EnvMap Name='e.dds'/></Material></Material>"
                            "  <Property Opacity='7'/>"
                            "</Material>";
    const std::string doc = "<Root>" + xml + "</Root>";
    QV::MaterialPersist p;
    ASSERT_TRUE(p.LoadText(doc.data(), doc.size(), "data/mats/a.mtl.xml"));
    // Opacity stays 100: the Property before the Material is not applied, and the later Opacity 7
    // goes to the last nested description.
    EXPECT_EQ(p.Opacity, 100);
    // A leading slash is dropped, and the directory is not prefixed.
    EXPECT_EQ(p.textures[QV::PT_DiffuseMap], "tex/a.dds");
    // An mc of 5 reads as 1 and -3 reads as 0.
    EXPECT_EQ(p.mc[QV::PT_DiffuseMap], 1);
    // A relative name is prefixed with the directory of the XML file's path, data/mats/.
    EXPECT_EQ(p.textures[QV::PT_NormalMap], "data/mats/n.dds");
    EXPECT_EQ(p.mc[QV::PT_NormalMap], 0);
    // The second Property overrides the first, so AlphaBlend ends as 2, the value of "Additive",
    // and "dxt3" gives Compression 2.
    EXPECT_EQ(p.AlphaBlend, 2);
    EXPECT_EQ(p.TwoSided, 1);
    EXPECT_FLOAT_EQ(p.USize, 2.5f);
    EXPECT_EQ(p.Compression, 2);
    EXPECT_EQ(p.shader, "fx/a.fx");
    // The two nested Material elements become two entries in one list, not a tree.
    ASSERT_EQ(p.subMaterials.size(), 2u);
    EXPECT_EQ(p.subMaterials[1].textures[QV::PT_EnvMap], "data/mats/e.dds");
    EXPECT_EQ(p.subMaterials[1].Opacity, 7); // later elements fill the last started description

    QV::Material m;
    m.LoadFrom(&p, "data/mats/a.mtl.xml");
    // The loaded material counts itself plus the two sub-descriptions; the last sub-material takes
    // the file path as its name.
    EXPECT_EQ(m.GetNumSubMaterials(), 3);
    EXPECT_STREQ(m.GetSubMaterial(2)->name, "data/mats/a.mtl.xml");
    EXPECT_TRUE(m.noStreaming);

    const std::string bad = "<Material><Property";
    QV::MaterialPersist q;
    // An unterminated element makes LoadText fail.
    EXPECT_FALSE(q.LoadText(bad.data(), bad.size(), "a.mtl.xml"));
}

TEST(MaterialManager, XmlWinsThenTheFirstListedSet)
{
    YOK::RCPtr<YOKMemFS::MemFS> fs = new YOKMemFS::MemFS;
    // The XML for "rock" parses, so it wins over both chunks; the file for "broken" does not
    // parse.
    fs->AddFile("rock", "<Material><Shader Name='xml.fx'/></Material>");
    fs->AddFile("broken", "<Material");
    YOK::FS::Init(fs);
    QV::MaterialManager manager;
    // Both chunks list the same names with different shaders, which shows which chunk a lookup
    // picks.
    for (const char* shader : {"first.fx", "second.fx"})
    {
        std::vector<uint32_t> off;
        const Bytes strings = Strings({"rock", shader, "broken", "tree"}, off);
        auto chunk = std::make_unique<QV::MaterialManager::ChunkedMaterials>();
        ASSERT_EQ(LoadChunk(*chunk, Table({{"rock", 0}, {"broken", 1}, {"tree", 2}}),
                            Records({{off[0], off[1]}, {off[2], off[1]}, {off[3], off[1]}}), strings),
                  nullptr);
        manager.AddChunk(std::move(chunk));
    }
    QV::Material* rock = manager.Get("rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_STREQ(rock->shaderName, "xml.fx");
    // A second lookup returns the same object and does not load a new one.
    EXPECT_EQ(manager.Get("rock"), rock);
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_NE(manager.Get("tree"), nullptr);
        EXPECT_STREQ(manager.Get("tree")->shaderName, "first.fx");
        ASSERT_NE(manager.Get("broken"), nullptr); // a file that does not parse falls back each time
        EXPECT_STREQ(manager.Get("broken")->shaderName, "first.fx");
    }
    // A name found neither in the file system nor in any chunk gives nullptr.
    EXPECT_EQ(manager.Get("bush"), nullptr);
    YOK::FS::Done();
}

} // namespace reMaterialTests

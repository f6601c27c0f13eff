/*
 * Keeps one process-wide table of terrain texture properties read from the Lua table
 * TerrainTextures.terrains, with a per-type index remap, per-type dirty flags and named remap
 * tables. Load fills the properties by type index, then calls ResetRemapping, which sizes the
 * remap and dirty arrays to match. GetProps follows the remap, and RemapIndex sets the dirty flag
 * that GetTerrainDirtyFlag reads and clears. SetCurrentRemap picks one named table for
 * GetTerrainIndexMapped, and Done resets everything, the current table included.
 */
#include "zekTerrainTextures.h"

#include "crDebug.h"
#include "luaVars.h"
#include "zekTerrain.h"

#include <cctype>
#include <cstring>

namespace ZEK
{

namespace
{

struct TextureTable
{
    std::vector<TerrainTextures::Props> props;
    std::vector<int> remap;
    std::vector<unsigned char> dirty;
    std::map<std::string, std::map<int, int>> named;
    // Points into named; std::map keeps element addresses across insertions, so the pointer stays
    // valid until the table is reset.
    const std::map<int, int>* current = nullptr;
};

TextureTable& TextureTableRef()
{
    static TextureTable table;
    return table;
}

std::string Field(int i, const char* field)
{
    return LuaEval("", "return TerrainTextures.terrains[%i].%s", i, field);
}

int IntField(int i, const char* field, int def)
{
    return LuaEval(def, "return TerrainTextures.terrains[%i].%s", i, field);
}

} // namespace

void TerrainTextures::Load()
{
    TextureTable& t = TextureTableRef();
    const int n = LuaEval(0, "local t,n = TerrainTextures.terrains,0; for k,v in pairs(t) do if n<k then n=k end end "
                             "return n");
    // Keys beyond the range a type byte can index are not terrain types.
    const int count = (n < 0 ? 0 : n > 255 ? 255 : n) + 1;
    // For example, a highest key of 12 gives 13 entries, 0..12, and indices with no entry or no
    // name keep default Props.
    t.props.resize(size_t(count));
    for (int i = 0; i < count; ++i)
    {
        const std::string name = LuaEval("",
                                         "if TerrainTextures.terrains[%i] then return TerrainTextures.terrains[%i].name "
                                         "else return [==[]==] end",
                                         i, i);
        if (name.empty())
            continue;
        Props& p = t.props[size_t(i)];
        p.name = name;
        p.diffuse = Field(i, "diffuse");
        p.normal = Field(i, "normal");
        p.specular = Field(i, "specular");
        p.envmap = Field(i, "envmap");
        p.tiles = LuaEval(4.0f, "return TerrainTextures.terrains[%i].tiles", i);
        p.angle = IntField(i, "angle", 0);
        p.vertical = IntField(i, "vertical", 0) != 0;
        p.selfIllum = IntField(i, "selfillum", 0) != 0;
        p.preDrawnTerrain = IntField(i, "PreDrawnTerrain", 0) != 0;
        p.noAO = IntField(i, "noAO", 0) != 0;
        p.normalmapImportance = IntField(i, "normalmap_importance", 0);
        p.specularmapImportance = IntField(i, "specularmap_importance", 0);
        p.specularColor = IntField(i, "specular_color", 0);
        p.editorImage = "UI/editor/" + p.diffuse;
        // With g_nNoTerrainTypes set, the table is cut after the first named entry.
        if (g_nNoTerrainTypes != 0)
        {
            t.props.resize(size_t(i) + 1);
            break;
        }
    }
    ResetRemapping();
}

int TerrainTextures::GetTerrainsCount()
{
    return int(TextureTableRef().props.size());
}

const TerrainTextures::Props* TerrainTextures::GetProps(int type)
{
    const TextureTable& t = TextureTableRef();
    if (type < 0 || size_t(type) >= t.props.size())
        return nullptr;
    // Types inside props but past the remap array map to themselves.
    const int target = size_t(type) < t.remap.size() ? t.remap[size_t(type)] : type;
    return &t.props[size_t(target)];
}

int TerrainTextures::GetTerrainIndex(const YOK::istring& name, const char* entity)
{
    // Compares through GetProps, so a remapped type matches its target's name. An unknown name
    // returns 0, which is also a valid type.
    for (int i = 0; i < GetTerrainsCount(); ++i)
    {
        const std::string& entry = GetProps(i)->name;
        if (entry.size() == name.size() && YOK::istring(entry.c_str()) == name)
            return i;
    }
    if (entity != nullptr)
        DbgCat_Debug.Error("Invalid terrain name \"%s\" in entity \"%s\"", name.c_str(), entity);
    return 0;
}

bool TerrainTextures::GetTerrainDirtyFlag(int type)
{
    TextureTable& t = TextureTableRef();
    if (type < 0 || size_t(type) >= t.dirty.size())
        return false;
    const bool flag = t.dirty[size_t(type)] != 0;
    // Reading clears the flag, so each change is reported once.
    t.dirty[size_t(type)] = 0;
    return flag;
}

void TerrainTextures::RemapIndex(int type, int target)
{
    TextureTable& t = TextureTableRef();
    const int count = int(t.remap.size());
    // Both type and target must lie within the remap array, which ResetRemapping sizes to props;
    // anything else is ignored.
    if (type < 0 || type >= count || target < 0 || target >= count)
        return;
    t.remap[size_t(type)] = target;
    t.dirty[size_t(type)] = 1;
}

void TerrainTextures::ResetRemapping()
{
    TextureTable& t = TextureTableRef();
    t.remap.resize(t.props.size());
    for (size_t i = 0; i < t.remap.size(); ++i)
        t.remap[i] = int(i);
    t.dirty.assign(t.props.size(), 1);
}

void TerrainTextures::AddRemap(const char* name, std::map<int, int>& table)
{
    TextureTable& t = TextureTableRef();
    const std::string key = name != nullptr ? name : "";
    const bool wasCurrent = t.current == &t.named[key];
    // The table is copied in, and operator[] creates the entry when it is missing.
    t.named[key] = table;
    if (wasCurrent)
        t.current = &t.named[key];
}

void TerrainTextures::SetCurrentRemap(const char* name)
{
    TextureTable& t = TextureTableRef();
    const auto it = t.named.find(name != nullptr ? name : "");
    // An unknown name clears the current table, so GetTerrainIndexMapped then returns types
    // unchanged.
    t.current = it != t.named.end() ? &it->second : nullptr;
}

int TerrainTextures::GetTerrainIndexMapped(signed char type)
{
    const TextureTable& t = TextureTableRef();
    if (t.current != nullptr)
        if (const auto it = t.current->find(type); it != t.current->end())
            return static_cast<signed char>(it->second);
    return type;
}

void TerrainTextures::Done()
{
    // Replacing the whole table also drops current.
    TextureTableRef() = TextureTable();
}

} // namespace ZEK

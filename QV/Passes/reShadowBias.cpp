// Shadow-map depth-bias sets from the script table "ShadowBias".
#include "reShadowBias.h"

#include "reShaderEnv.h"

#include "crDebug.h"
#include "crSync.h"
#include "luaBase.h"
#include "luaTableReader.h"
#include "luaVars.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekEntityManager.h"

#include <strings.h>

#include <utility>

namespace QV
{

namespace
{

bool SameName(const std::string& a, const char* b)
{
    // Case-insensitive, so "default" matches a table key "Default".
    return strcasecmp(a.c_str(), b) == 0;
}

// The last set of that name, or -1.
int FindLast(const std::vector<IShadowBias::Bias>& sets, const char* name)
{
    // Searches from the end, so of several sets with the same name the last one wins.
    for (size_t i = sets.size(); i-- > 0;)
        if (SameName(sets[i].name, name))
            return int(i);
    return -1;
}

// "back" maps to clockwise culling and "front" to counter-clockwise.
D3DCULL ParseFaces(const std::string& word)
{
    if (strcasecmp(word.c_str(), "back") == 0)
        return D3DCULL_CW;
    if (strcasecmp(word.c_str(), "front") == 0)
        return D3DCULL_CCW;
    return D3DCULL_NONE; // "all" and anything unknown
}

} // namespace

IShadowBias* IShadowBias::Create()
{
    return new ShadowBias();
}

// Builds the built-in pair: Default, culling counter-clockwise, and Terrain, culling clockwise
// with slope and receiver biases. m_configured keeps each set's configured culling at the same
// index as m_sets.
void ShadowBias::InitDefault()
{
    m_sets.clear();
    m_configured.clear();
    Bias def;
    def.name = "Default";
    def.faces = D3DCULL_CCW;
    Bias terrain;
    terrain.name = "Terrain";
    terrain.ssSlopeBias = 0.75f;
    terrain.ssReceiverBias = 0.01f;
    terrain.faces = D3DCULL_CW;
    m_sets = {def, terrain};
    m_configured = {D3DCULL_CCW, D3DCULL_CW};
}

void ShadowBias::Init()
{
    // Held while the script table and the classes are read.
    YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
    m_sets.clear();
    m_configured.clear();
    YOK::RCPtr<ZEK::CTableEnum> tables;
    // Without a script state there is no table to read.
    const char* error = ZEK::g_pLua != nullptr ? ZEK::GetLuaTablesEnum(tables, "ShadowBias") : "no script state";
    if (error != nullptr || !tables)
    {
        if (DbgCat_Debug.IsEnabled() && !YOK::Debug::SetFileLine("QV/reShadowBias", 0))
            DbgCat_Debug.Error("ShadowBias::Init() failed to initialize - using default settings! See "
                               "reShadowBias.h for more info!");
        InitDefault();
        return;
    }
    for (; tables->IsValid(); tables->Next())
    {
        // Each key of the table becomes a set with zero biases and no culling until UpdateFromLua
        // fills it.
        Bias b;
        b.name = tables->GetKey();
        m_sets.push_back(std::move(b));
        m_configured.push_back(D3DCULL_NONE);
    }
    tables = nullptr;

    // "default" goes first and "terrain" second; without both the built-in sets stand. Set 0 is "default"
    // once moved, so "terrain" is found at 1 or later.
    const int def = FindLast(m_sets, "default");
    if (def >= 0)
    {
        std::swap(m_sets[0], m_sets[size_t(def)]);
        std::swap(m_configured[0], m_configured[size_t(def)]);
    }
    // Keys Terrain, Water, Default become Default, Water, Terrain after the first swap and
    // Default, Terrain, Water after the second.
    const int terrain = def >= 0 ? FindLast(m_sets, "terrain") : -1;
    // Without both names, every script set is dropped in favour of the built-in pair.
    if (terrain < 0)
        InitDefault();
    else
    {
        std::swap(m_sets[1], m_sets[size_t(terrain)]);
        std::swap(m_configured[1], m_configured[size_t(terrain)]);
    }
    // Classes are bound only after the set order is final, since entities store indices into
    // m_sets.
    SB_ClassEnum enumerator(*this);
    ZEK::ClassManager::EnumAllClasses(&enumerator);
}

void ShadowBias::Init_OnClass(const YOK::StrID& classId)
{
    ZEK::Entity* entity = ZEK::EntityManager::GetEntityByClass(classId);
    const ZEK::CStaticClass* cls = ZEK::ClassManager::GetStaticClass(classId);
    if (entity == nullptr || cls == nullptr || cls->m_ShadowBias.c_str() == nullptr || cls->m_ShadowBias.c_str()[0] == 0)
        return;
    const char* text = cls->m_ShadowBias.c_str();
    const int found = FindLast(m_sets, text);
    // Index 0 counts as not found too: a class naming the default set, or an unknown one, leaves
    // its entity's value unchanged.
    if (found < 1)
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("ShadowBias::Init() - class '%s' refered to not specified shadow bias '%s'!",
                               classId.c_str(), text);
        return;
    }
    // A different non-zero set already on the entity is reported and then overwritten.
    if (entity->GetShadowBias() != 0 && entity->GetShadowBias() != found && DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("ShadowBias collision - %s class, %s entity!\n", classId.c_str(),
                           entity->GetName().c_str());
    entity->SetShadowBias(found);
}

void ShadowBias::UpdateFromLua()
{
    if (ZEK::g_pLua == nullptr)
        return; // nothing to read: the sets keep their values
    for (size_t i = 0; i < m_sets.size(); ++i)
    {
        Bias& b = m_sets[i];
        const char* n = b.name.c_str();
        // Each field is read by set name from the script table, and is 0 when absent.
        b.ssDepthBias = ZEK::LuaEval(0.0f, "return ShadowBias.%s.ssdb", n);
        b.ssSlopeBias = ZEK::LuaEval(0.0f, "return ShadowBias.%s.sssb", n);
        b.ssReceiverBias = ZEK::LuaEval(0.0f, "return ShadowBias.%s.ssrb", n);
        b.tsDepthBias = ZEK::LuaEval(0.0f, "return ShadowBias.%s.tsdb", n);
        b.tsSlopeBias = ZEK::LuaEval(0.0f, "return ShadowBias.%s.tssb", n);
        b.tsReceiverBias = ZEK::LuaEval(0.0f, "return ShadowBias.%s.tsrb", n);
        // Stored both as configured and as current culling; OnFrameUpdate derives the current
        // value from the configured one.
        const D3DCULL faces = ParseFaces(ZEK::LuaEval("", "return ShadowBias.%s.faces", n));
        m_configured[i] = faces;
        b.faces = faces;
    }
}

void ShadowBias::OnFrameUpdate(ShaderEnv* env)
{
    if (env == nullptr)
        return;
    // Counter-clockwise light culling means the winding is flipped.
    const bool mirrored = env->GetLightCulling() == D3DCULL_CCW;
    for (size_t i = 0; i < m_sets.size(); ++i)
    {
        const D3DCULL m = m_configured[i];
        // The terrain set and sets without culling are left as they are. For the rest, clockwise
        // and counter-clockwise swap when mirrored, so a configured clockwise set draws
        // counter-clockwise.
        if (i == 1 || m == D3DCULL_NONE)
            continue;
        if (mirrored)
            m_sets[i].faces = m == D3DCULL_CW ? D3DCULL_CCW : D3DCULL_CW;
        else
            m_sets[i].faces = m;
    }
}

const IShadowBias::Bias* ShadowBias::Get(int index) const
{
    // Null only before Init; Init always leaves at least the default and terrain sets.
    if (m_sets.empty())
        return nullptr;
    if (index < 0 || size_t(index) >= m_sets.size())
        index = 0;
    return &m_sets[size_t(index)];
}

} // namespace QV

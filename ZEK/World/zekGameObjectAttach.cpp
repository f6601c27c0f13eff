// Hanging objects on spots of others and taking them down again, cloning, and objects that only carry a
// particle system.

#include "FileSystems/fsFacade.h"
#include "crDebug.h"
#include "crRotation.h"
#include "luaBase.h"
#include "luaError.h"
#include "zekClassManager.h"
#include "zekGameObject.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekWorldInternal.h"

#include <map>
#include <mutex>
#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

namespace
{

bool IsAncestorOf(const GameObject* a, const GameObject* o)
{
    // Walks upward from o; the result is true when a is o itself or any ancestor of it.
    for (const GameObject* p = o; p; p = p->GetParent())
        if (p == a)
            return true;
    return false;
}

} // namespace

void GameObject::Attach(GameObject* child, int spot, bool replace)
{
    // An entity is required because spot bones and positions come from it. Refusing ancestors
    // keeps the hierarchy free of cycles.
    Entity* e = GetEntity();
    // An object cannot hang below itself.
    if (!child || !e || IsAncestorOf(child, this))
        return;
    CreateEx();
    child->CreateEx();
    // Edits are suspended for the whole call and then resumed with their previous state, so nested
    // calls restore correctly.
    const bool passPrev = SuspendPassEdits();
    {
        HierarchyLock lock;
        // A child already hanging elsewhere is detached first, so it sits in one attach list only.
        if (GameObject* old = child->m_pEx->m_pParent)
            old->Detach(child);
        GameObjectEx& cx = *child->m_pEx;
        cx.m_pParent = this;
        cx.m_idxAttachSpot = int16_t(spot);
        // -1 marks the cached attach orientation as stale.
        cx.m_cacheOrientationTime = -1;
        const YOK::StrID bone = spot != -1 ? e->GetAttachBone(spot) : YOK::StrID();
        // The child counts as bone-attached only when the spot maps to a non-empty bone name.
        child->SetIsAttachedToBone(bone.c_str() && *bone.c_str());
        child->GenerateFadeDistances();
        // An always-renderable child marks the whole hierarchy, starting from its root.
        if (child->m_gameFlags & gofAlwaysRenderable)
        {
            GameObject* top = this;
            while (top->m_pEx->m_pParent)
                top = top->m_pEx->m_pParent;
            top->SetHierarchyGameFlags(gofAlwaysRenderable);
        }
        // The child is positioned only when this object has a valid position.
        if (!(m_pos == ptInvalidPos))
        {
            // The spot offset is mirrored in y and scaled by m_scale percent. For example, (100,
            // 40, 20) at scale 150 becomes (150, 60, 30), and mirrored y is -60.
            YOK::Point sp = spot != -1 ? e->GetAttachPos(spot) : YOK::Point(0, 0, 0);
            if (m_gameFlags & gofMirrored)
                sp.y = -sp.y;
            const int s = m_scale;
            int z = sp.z;
            if (z != YOK::kUnsetZ)
            {
                // An unset Z stays unset, and a scaled value that equals kUnsetZ also counts as
                // unset.
                const int64_t v = int64_t(z) * s / 100;
                z = v == YOK::kUnsetZ ? YOK::kUnsetZ : int(v);
            }
            // When this object itself hangs from a parent, its cached world orientation is used
            // instead of m_orient.
            const YOK::Orientation& o = m_pEx->m_pParent ? m_pEx->m_cachedAttachOrient : m_orient;
            YOK::Point r = YOK::RotateAxis(YOK::Point(int(int64_t(sp.x) * s / 100), int(int64_t(sp.y) * s / 100),
                                                      z == YOK::kUnsetZ ? 0 : z),
                                           AxisOf(o), o.angle / 60);
            // An unset Z is rotated as 0 and then restored to unset.
            if (z == YOK::kUnsetZ)
                r.z = YOK::kUnsetZ;
            YOK::Point at = m_pos + r;
            if (child->m_gameFlags & gofOnGround)
                at.z = YOK::kUnsetZ;
            child->SetPos(at, child->GetTime(), 0);
            // The child's axis and angle are reset, so its orientation starts aligned with the
            // parent's.
            child->SetAxis(YOK::Point(0, 0, 4096), GetTime(), 0);
            child->SetAnglePrecise(0, GetTime(), 0);
        }
        if (replace)
            for (int i = int(m_pEx->m_attaches.size()); i-- > 0;)
                if (i < int(m_pEx->m_attaches.size()) && m_pEx->m_attaches[size_t(i)]->m_pEx->m_idxAttachSpot == spot)
                    if (GameObject* old = DetachByID(i))
                        old->DestroyObject(true);
        // The child is appended only after replacement, so it is never removed by its own spot.
        m_pEx->m_attaches.push_back(child);
    }
    ResumePassEdits(passPrev);
}

GameObject* GameObject::DetachByID(int index)
{
    HierarchyLock lock;
    auto& list = m_pEx->m_attaches;
    if (index < 0 || size_t(index) >= list.size())
        return nullptr;
    GameObject* child = list[size_t(index)];
    // Removal swaps with the last entry, so order is not kept. For example, [A, B, C] minus index
    // 0 becomes [C, B].
    list[size_t(index)] = list.back();
    list.pop_back();
    const int now = GetTime();
    // The world orientation is computed while the parent is still set, then applied as the child's
    // own axis and angle so it looks unchanged.
    child->UpdateAttachOrientation(now, true);
    const YOK::Orientation world = child->m_pEx->m_cachedAttachOrient;
    GameObjectEx& cx = child->Exw();
    cx.m_pParent = nullptr;
    cx.m_idxAttachSpot = -1;
    child->m_gameFlags &= ~uint32_t(gofAttachedToBone);
    child->GenerateFadeDistances();
    if ((child->m_gameFlags & gofOnGround) && !(child->m_pos == ptInvalidPos))
    {
        YOK::Point p = child->m_pos;
        if (p.HasZ())
        {
            // The ground height at x, y is added to the child's Z.
            const int ground = child->GetZ(YOK::Point(p.x, p.y, YOK::kUnsetZ));
            if (ground != YOK::kUnsetZ)
                p.z += ground;
        }
        child->SetPos(p, child->GetTime(), 0);
    }
    child->SetAxis(AxisOf(world), now, 0);
    child->SetAnglePrecise(world.angle, now, 0);
    return child;
}

void GameObject::Detach(GameObject* child)
{
    HierarchyLock lock;
    const auto& list = m_pEx->m_attaches;
    // A linear search; a child that is not in the list leaves everything unchanged.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == child)
        {
            DetachByID(int(i));
            return;
        }
}

void GameObject::CopyFrom(const GameObject* src)
{
    lua_State* L = g_pLua;
    if (!L)
        return;
    const int top = lua_gettop(L);
    // Calls the script function CopyObj(this, src). A failure is logged only when the debug
    // category is enabled, and the stack is restored either way.
    lua_getglobal(L, "CopyObj");
    PushLuaObject(L, this);
    PushLuaObject(L, src);
    if (luaZK_pcall_named(L, "CopyObj", 2, 0, 0) != 0)
    {
        const char* msg = lua_tostring(L, -1);
        if (DbgCat_Debug.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
            DbgCat_Debug.Print("Error while copying objects - couldn't call 'CopyObj()' Lua function: %s",
                               msg ? msg : "?");
    }
    lua_settop(L, top);
}

GameObject* GameObject::Clone(const YOK::StrID& cls)
{
    const bool passPrev = SuspendPassEdits();
    GameObject* o = nullptr;
    // The clone takes one of three paths: a particle object with the same file, the same class at
    // an invalid position, or the named static class at this object's position.
    if (!(m_pEx->m_idParFile == YOK::StrID()))
    {
        o = CreateParticleObject(m_pEx->m_idParFile, nullptr);
        if (o)
        {
            o->CopyFrom(this);
            InitEntity(YOK::StrID(), false);
        }
    }
    else if (cls == YOK::StrID())
    {
        if (m_pClass)
        {
            o = new GameObject(m_pClass, (uint32_t(m_pClass->m_nClassFlags) & cfLuaObject) != 0, ptInvalidPos);
            o->CopyFrom(this);
        }
    }
    else if (CStaticClass* sc = ClassManager::GetStaticClass(cls))
        o = new GameObject(sc, (uint32_t(sc->m_nClassFlags) & cfLuaObject) != 0, m_pos);
    if (o)
    {
        // Only enum flags the clone lacks are added.
        if (const uint32_t missing = m_enumFlags & ~o->m_enumFlags)
            o->SetEnumFlags(missing);
        if (m_enumFlags & efSurfaces)
        {
            o->InvalidateSurfaces(-1);
            DelRelSurf(o);
        }
        const GameObjectEx& ex = *m_pEx;
        // The angle is multiplied by 60 for the precise setter. The source timings are passed
        // along, so blends that are running continue.
        o->SetAnglePrecise(GetAngle() * 60, ex.m_timeAngle, ex.m_timeAngleDelta);
        o->SetAxis(GetAxis(), ex.m_timeAxis, ex.m_timeAxisDelta);
        o->SetScale(m_scale);
        o->SetGameFlags(m_gameFlags);
        o->SetState(m_state, 0, 100, nullptr);
        // The interpolation fields are copied verbatim, so blends in flight end at the same times.
        if (HasInterpolation())
        {
            GameObjectEx& ox = o->Exw();
            ox.m_ptPrevPos = ex.m_ptPrevPos;
            ox.m_PrevOrientation = ex.m_PrevOrientation;
            ox.m_prevColor = ex.m_prevColor;
            ox.m_timePos = ex.m_timePos;
            ox.m_timeAngle = ex.m_timeAngle;
            ox.m_timeAxis = ex.m_timeAxis;
            ox.m_timeColorModifier = ex.m_timeColorModifier;
            ox.m_timeOpacity = ex.m_timeOpacity;
            ox.m_timePosDelta = ex.m_timePosDelta;
            ox.m_timeAngleDelta = ex.m_timeAngleDelta;
            ox.m_timeAxisDelta = ex.m_timeAxisDelta;
            ox.m_timeColorModifierDelta = ex.m_timeColorModifierDelta;
            ox.m_timeOpacityDelta = ex.m_timeOpacityDelta;
        }
    }
    ResumePassEdits(passPrev);
    return o;
}

namespace
{

std::mutex g_parSoundsLock;
// Results are cached, empty ones included, so each name probes the file system only once; the
// mutex guards the map.
std::map<std::string, YOK::StrID> g_parSounds;

// The sound of a particle system: the part after the first slash, when "Data/Sounds/<name>.xml" exists.
YOK::StrID ParticleSound(const YOK::StrID& name)
{
    const std::string text = name.c_str() ? name.c_str() : "";
    std::lock_guard<std::mutex> guard(g_parSoundsLock);
    auto it = g_parSounds.find(text);
    if (it != g_parSounds.end())
        return it->second;
    YOK::StrID sound;
    const size_t slash = text.find('/');
    // For example, "Fire/Big" gives "Big" when "Data/Sounds/Fire/Big.xml" exists; a name without a
    // slash gives an empty ID.
    if (slash != std::string::npos && YOK::FS::Exists(("Data/Sounds/" + text + ".xml").c_str()))
        sound = YOK::StrID(text.substr(slash + 1).c_str());
    g_parSounds.emplace(text, sound);
    return sound;
}

} // namespace

GameObject* CreateParticleObject(const YOK::StrID& name, const char* cls)
{
    // "ParSystem" is used when no class is given.
    CStaticClass* sc = ClassManager::GetStaticClass(YOK::StrID(cls ? cls : "ParSystem"));
    if (!sc)
        return nullptr;
    auto* o = new GameObject(sc, (uint32_t(sc->m_nClassFlags) & cfLuaObject) != 0, ptInvalidPos);
    // Only an object whose class gives no entity is switched to visual class 1 with the particle
    // file.
    if (!o->GetEntity())
    {
        o->CreateEx();
        GameObjectEx& ex = const_cast<GameObjectEx&>(o->Ex());
        ex.m_VisualClass = 1;
        ex.m_idParFile = name;
    }
    const YOK::StrID sound = ParticleSound(name);
    if (!(sound == YOK::StrID()))
        o->SetSound(sound, YOK::StrID(), o->GetTime());
    return o;
}

void GameObject::GetAlwaysRenderableObjects(std::vector<GameObject*>& out)
{
    // Replaces out with the result of the overload that takes no arguments.
    out = GetAlwaysRenderables();
}

void GameObject::GetAttachedToCamera(std::vector<GameObject*>& out)
{
    out = GetAttachedToCamera();
}

} // namespace ZEK

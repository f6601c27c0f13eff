/*
 * Keeps debug shapes bound to game objects. CreateObject picks a renderable type from the object's
 * class, and each new renderable enters one shared list. On each pass, Update copies the object's
 * script members (colour, radius, points, text and so on) into the renderable's fields, and Render
 * draws from those cached fields for every renderable that reports itself visible. One critical
 * section guards the list: CreateObject, DeleteObject and both walks hold it. Render records the
 * scene it was given for GetScene, and terrain rectangles are drawn through an installable
 * function pointer.
 */
#include "qvCodeRenderables.h"

#include "crSync.h"
#include "reDebugRenderables.h"
#include "reDebugShapes.h"
#include "reImmediate.h"
#include "reBounds.h"
#include "zekClassManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <atomic>

namespace QV
{

namespace
{

// MeshCR::Update clamps a mesh's points to the terrain only when its class lacks this bit.
constexpr uint32_t kOutsider = 0x1000; // class flag: points may leave the terrain

// The registry of every constructed renderable. Removal swaps in the last entry, so the order of
// the list is not kept.
std::vector<ICodeRenderable*>& Live()
{
    static std::vector<ICodeRenderable*> list;
    return list;
}

YOK::CCriticalSection& Lock()
{
    static YOK::CCriticalSection cs("Code renderables");
    return cs;
}

// Set by each Render call and read back through GetScene. It stays null until the first Render.
TSceneDescr* g_pScene = nullptr;
// Stored and loaded atomically. While it is null, TerrainRectCR::Render draws nothing.
std::atomic<CodeRenderables::TerrainRectFn> g_terrainRect{nullptr};

int MemberInt(const ZEK::GameObject* g, const char* name) { return g->GetMemberInt(YOK::StrID(name)); }
bool MemberBool(const ZEK::GameObject* g, const char* name) { return g->GetMemberBool(YOK::StrID(name)); }
// A missing string member becomes "". TextCR checks for null itself so that it can tell an absent
// font from an empty one.
std::string MemberStr(const ZEK::GameObject* g, const char* name)
{
    const char* s = g->GetMemberStr(YOK::StrID(name));
    return s != nullptr ? s : "";
}

// The object's placement: translation of its visual position in float units.
void ObjectTransform(const ZEK::GameObject* g, D3DXMATRIX& m)
{
    // Game units scale by 0.01, so x = 1500 becomes 15.0. A point without Z sits at height 0.
    const YOK::Point p = g->GetVisualPos(g->GetTime(), false);
    m = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(p.x) * 0.01f, float(p.y) * 0.01f,
                   p.HasZ() ? float(p.z) * 0.01f : 0.0f, 1);
}

const D3DXMATRIX kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

} // namespace

unsigned g_uiAreaCylinderHeight = 2000;

// ICodeRenderable

ICodeRenderable::ICodeRenderable()
{
    // Not locked here. CreateObject holds the lock around new, which covers this push.
    Live().push_back(this);
}

ICodeRenderable::~ICodeRenderable()
{
    // A find followed by a swap with the last entry and a pop. A renderable that is not in the
    // list is left alone.
    std::vector<ICodeRenderable*>& list = Live();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
    {
        *it = list.back();
        list.pop_back();
    }
}

// A renderable is alive while it is bound and its object is not waiting for garbage collection.
// The Update methods return early otherwise and keep their last values.
bool ICodeRenderable::Alive() const
{
    return m_pGame != nullptr && (m_pGame->GetGameFlags() & ZEK::gofWaitingGC) == 0;
}

// The object must be visible. When withParent is set, a parent that exists must be visible too.
bool ICodeRenderable::ObjectVisible(bool withParent) const
{
    if ((m_pGame->GetEnumFlags() & ZEK::efVisible) == 0)
        return false;
    const ZEK::GameObject* parent = withParent ? m_pGame->GetParent() : nullptr;
    return parent == nullptr || (parent->GetEnumFlags() & ZEK::efVisible) != 0;
}

D3DXVECTOR3 ICodeRenderable::Position() const
{
    const YOK::Point p = m_pGame->GetVisualPos(m_pGame->GetTime(), false);
    return D3DXVECTOR3(float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f);
}

// Sphere and circle

void SphereCR::Update()
{
    if (!Alive())
        return;
    // The colour member is read as an int and reinterpreted as a packed 32-bit colour. The radius
    // is converted from game units.
    m_Color = uint32_t(MemberInt(m_pGame, "color"));
    m_Radius = float(MemberInt(m_pGame, "radius")) * 0.01f;
    m_bVisible = ObjectVisible(true);
    m_Centre = Position();
}

void SphereCR::Render()
{
    // Only the binding is checked, not Alive, so the last values cached by Update are drawn.
    if (m_pGame == nullptr)
        return;
    BSphere s;
    s.center = m_Centre;
    s.radius = m_Radius;
    RenderBSphere(s, m_Color, 0);
}

void CircleCR::Render()
{
    if (m_pGame == nullptr)
        return;
    RenderCircle(&m_Centre, m_Radius, m_Color, 0);
}

// Orientation

void OrientationCR::Update()
{
    if (!Alive())
        return;
    m_AxisLength = float(MemberInt(m_pGame, "radius")) * 0.01f;
    m_ZTest = MemberBool(m_pGame, "ztest");
    m_bVisible = ObjectVisible(true);
    ObjectTransform(m_pGame, m_World);
}

void OrientationCR::Render()
{
    if (m_pGame == nullptr)
        return;
    RenderDelayedMatrix(&m_World, m_AxisLength, m_ZTest, false);
}

// Area cylinder

AreaCylinderCR::AreaCylinderCR() : m_Rotation(kIdentity) {}

void AreaCylinderCR::Update()
{
    if (!Alive())
        return;
    // Refreshes the colour, radius, visibility and centre first. Then the rotation is built from
    // the axis and angle.
    SphereCR::Update();
    const YOK::Point a = m_pGame->GetAxis();
    // Axis components are divided by 4096, so (0, 0, 4096) becomes the unit Z axis.
    const D3DXVECTOR3 axis(float(a.x) / 4096.0f, float(a.y) / 4096.0f, a.HasZ() ? float(a.z) / 4096.0f : 0.0f);
    // The angle is in degrees. For example, 90 becomes about 1.5708 radians.
    D3DXMatrixRotationAxis(&m_Rotation, &axis, float(m_pGame->GetAngle()) * 3.1415927f / 180.0f);
}

void AreaCylinderCR::Render()
{
    if (m_pGame == nullptr)
        return;
    RenderAreaCylinder(m_Centre, m_Radius, float(g_uiAreaCylinderHeight) * 0.01f, m_Color, &m_Rotation);
}

// Mesh

void MeshCR::Update()
{
    // A dead object leaves empty arrays, so Render emits no vertices and a TerrainRectCR hides
    // itself because it no longer has four points.
    if (!Alive())
    {
        m_Points.clear();
        m_Positions.clear();
        m_Colors.clear();
        return;
    }
    // Points are re-read only when the script raises this flag. The flag is cleared below, so
    // later updates keep the cached points.
    if (MemberBool(m_pGame, "__points_update"))
    {
        m_pGame->GetMemberPointVector(YOK::StrID("__points"), m_Points);
        const ZEK::CStaticClass* cls = m_pGame->GetClass();
        // Clamping applies when the class is unknown or lacks kOutsider.
        if (cls == nullptr || (uint32_t(cls->m_nClassFlags) & kOutsider) == 0)
        {
            ZEK::GameSession* session = ZEK::g_pGameSession;
            ZEK::Realm* realm = session != nullptr ? session->GetRealm() : nullptr;
            const ZEK::Terrain* t = realm != nullptr ? realm->GetTerrain() : nullptr;
            const int w = t != nullptr ? t->GetSizeX() : 0, h = t != nullptr ? t->GetSizeY() : 0;
            for (YOK::Point& p : m_Points)
            {
                // Without a terrain the points stay as read. With a terrain of width 10000, x =
                // -50 becomes 0 and x = 12000 becomes 10000.
                if (t == nullptr)
                    break;
                p.x = std::clamp(p.x, 0, w);
                p.y = std::clamp(p.y, 0, h);
            }
        }
        m_pGame->SetMemberBool(YOK::StrID("__points_update"), false);
        // Render draws from m_Positions, so only this float copy reaches the screen. It is rebuilt
        // only when the points change.
        if (m_KeepFloatCopy)
        {
            m_Positions.clear();
            for (const YOK::Point& p : m_Points)
                m_Positions.emplace_back(float(p.x) * 0.01f, float(p.y) * 0.01f,
                                         p.HasZ() ? float(p.z) * 0.01f : 0.0f);
        }
    }
    // Colours follow the same pattern as points: they are re-read only when the flag is set, and
    // the flag is then cleared.
    if (MemberBool(m_pGame, "__colors_update"))
    {
        std::vector<int> colors;
        m_pGame->GetMemberIntVector(YOK::StrID("__colors"), colors);
        m_Colors.assign(colors.begin(), colors.end());
        m_pGame->SetMemberBool(YOK::StrID("__colors_update"), false);
    }
    // With no colour list, the single "color" member stands in.
    if (m_Colors.empty())
        m_Colors.push_back(uint32_t(MemberInt(m_pGame, "color")));
    m_PrimType = MemberInt(m_pGame, "prim_type");
    m_ZTest = MemberBool(m_pGame, "ztest");
    // Parent visibility is ignored for meshes.
    m_bVisible = ObjectVisible(false);
}

void MeshCR::Render()
{
    // The render state is reset even when the renderable is unbound.
    grClearRenderState();
    if (m_pGame == nullptr)
        return;
    grSetZEnable(m_ZTest);
    grSetAlphaBlend(true);
    grBegin(m_PrimType, 1, 0);
    for (size_t i = 0; i < m_Positions.size(); ++i)
    {
        grColor(ColorAt(i));
        grVertex(m_Positions[i].x, m_Positions[i].y, m_Positions[i].z);
    }
    grEnd();
}

// Terrain rectangle

void TerrainRectCR::Update()
{
    MeshCR::Update();
    // The rectangle needs exactly four points, with the first two distinct and the last two
    // distinct. Otherwise it is hidden for this frame.
    if (m_Points.size() != 4 || m_Points[0] == m_Points[1] || m_Points[2] == m_Points[3])
        m_bVisible = false;
}

void TerrainRectCR::Render()
{
    // Guards the indexing below on its own, because Render may run without a preceding Update.
    if (m_pGame == nullptr || m_Points.size() != 4 || m_Colors.empty())
        return;
    if (CodeRenderables::TerrainRectFn fn = g_terrainRect.load())
        fn(m_Points[0], m_Points[1], m_Points[2], m_Points[3], m_Colors[0]);
}

// Text and progress bar

void TextCR::Update()
{
    if (!Alive())
        return;
    const std::string text = MemberStr(m_pGame, "text");
    std::string font = MemberStr(m_pGame, "font");
    // Only an absent font member gets the default. A font set to "" stays empty.
    if (m_pGame->GetMemberStr(YOK::StrID("font")) == nullptr)
        font = "Tahoma, 10";
    // The change flags are set only on a real difference and are never cleared here, so whatever
    // reads them sees every change since it last reset them.
    if (font != m_Font)
    {
        m_Font = font;
        m_FontChanged = true;
    }
    if (text != m_Text)
    {
        m_Text = text;
        m_TextChanged = true;
    }
    m_Color1 = uint32_t(MemberInt(m_pGame, "color1"));
    m_Color2 = uint32_t(MemberInt(m_pGame, "color2"));
    m_ZTest = MemberBool(m_pGame, "ztest");
    m_bVisible = ObjectVisible(true);
    ObjectTransform(m_pGame, m_World);
}

void ProgressBarCR::Update()
{
    if (!Alive())
        return;
    m_ZTest = MemberBool(m_pGame, "ztest");
    m_Progress = MemberInt(m_pGame, "progress");
    m_BackName = MemberStr(m_pGame, "back_texture");
    m_ProgressName = MemberStr(m_pGame, "progress_texture");
    m_Width = MemberInt(m_pGame, "width");
    m_Height = MemberInt(m_pGame, "height");
    m_Color1 = uint32_t(MemberInt(m_pGame, "color1"));
    m_Color2 = uint32_t(MemberInt(m_pGame, "color2"));
    m_Offset = m_pGame->GetMemberPoint(YOK::StrID("offset"));
    m_bVisible = ObjectVisible(true);
    ObjectTransform(m_pGame, m_World);
}

// Splits at each '\n' and turns an empty line into a single space. "a\n\nb" gives "a", " ", "b",
// "a\n" gives "a", " ", and "" gives " ".
std::vector<std::string> SplitLabelLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true)
    {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        lines.push_back(line.empty() ? " " : line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// d2 is a squared distance. The result is 1 within r, 0 beyond 2r, and linear in d2 between them.
// With r = 10: far2 = 400 and span = 300, so d2 = 250 gives 0.5. When r is 0, the span is 0 and
// the result is a plain inside-or-outside test.
float ProgressBarFade(float d2, float r)
{
    const float far2 = 4.0f * r * r;
    const float span = far2 - r * r;
    if (span <= 0.0f)
        return d2 <= far2 ? 1.0f : 0.0f;
    return std::clamp((far2 - d2) / span, 0.0f, 1.0f);
}

// CodeRenderables

void CodeRenderables::Init()
{
    YOK::CCriticalSectionGuard guard(Lock());
    // Empties the list without deleting anything. Any renderables still alive stay allocated.
    Live().clear();
    Live().reserve(256);
}

void CodeRenderables::Done()
{
    YOK::CCriticalSectionGuard guard(Lock());
    Live().clear();
}

ICodeRenderable* CodeRenderables::CreateObject(ZEK::GameObject* game)
{
    if (game == nullptr || game->GetClass() == nullptr)
        return nullptr;
    const YOK::StrID cls = game->GetClass()->m_ClassName;
    auto is = [&](const char* name) { return ZEK::ClassManager::IsKindOf(cls, YOK::StrID(name)); };
    int kind = -1;
    // The loop keeps the last matching name, so a class that is a kind of several gets the latest
    // entry in this array.
    const char* const names[] = {"Sphere", "Circle", "Text", "TerrainRect", "Mesh", "Orientation", "AreaCylinder",
                                 "ProgressBar"};
    for (int k = 0; k < 8; ++k)
    {
        // Mesh comes after TerrainRect in the array, so this skip stops a TerrainRect class that
        // is also a kind of Mesh from being demoted to a plain MeshCR.
        if (k == 4 && is("TerrainRect"))
            continue;
        if (is(names[k]))
            kind = k;
    }
    // Taken before construction, because the constructor pushes into the shared list.
    YOK::CCriticalSectionGuard guard(Lock());
    ICodeRenderable* r = nullptr;
    switch (kind)
    {
    case 0: r = new SphereCR(); break;
    case 1: r = new CircleCR(); break;
    case 2: r = new TextCR(); break;
    case 3: r = new TerrainRectCR(); break;
    case 4: r = new MeshCR(); break;
    case 5: r = new OrientationCR(); break;
    case 6: r = new AreaCylinderCR(); break;
    case 7: r = new ProgressBarCR(); break;
    default: return nullptr;
    }
    r->Init(game);
    return r;
}

void CodeRenderables::DeleteObject(ICodeRenderable* object)
{
    YOK::CCriticalSectionGuard guard(Lock());
    // The destructor removes the renderable from the list while the lock is held.
    delete object;
}

// Both walks hold the lock: strings change under Update and renderables leave the list on deletion.
void CodeRenderables::Update()
{
    YOK::CCriticalSectionGuard guard(Lock());
    for (ICodeRenderable* r : Live())
        r->Update();
}

void CodeRenderables::Render(TSceneDescr* scene)
{
    YOK::CCriticalSectionGuard guard(Lock());
    g_pScene = scene;
    for (ICodeRenderable* r : Live())
        if (r->IsVisible())
            r->Render();
}

TSceneDescr* CodeRenderables::GetScene() { return g_pScene; }

size_t CodeRenderables::GetCount()
{
    YOK::CCriticalSectionGuard guard(Lock());
    return Live().size();
}

// Pass null to stop terrain rectangles from being drawn.
void CodeRenderables::SetTerrainRectRenderer(TerrainRectFn fn) { g_terrainRect.store(fn); }
CodeRenderables::TerrainRectFn CodeRenderables::GetTerrainRectRenderer() { return g_terrainRect.load(); }

} // namespace QV

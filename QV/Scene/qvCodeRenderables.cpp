/*
 * Keeps script-driven debug shapes, meshes, text and progress bars in step with their game objects
 * and draws them. Each ICodeRenderable adds itself to a shared live list when constructed and
 * removes itself when destroyed. CodeRenderables::CreateObject chooses the kind from the object's
 * class. Update copies script members into cached fields, and Render draws the visible ones, both
 * under one lock. Render also stores the scene that ScreenDraw and the distance checks read. Text
 * and progress bars draw screen-anchored quads through the billboard shader loaded by Init and
 * released by Done.
 */
#include "qvCodeRenderables.h"

#include "crSync.h"
#include "qvFontFace.h"
#include "qvGameRenderObj.h"
#include "qvTerrainBrush.h"
#include "qvUIL.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"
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

constexpr uint32_t kOutsider = 0x1000; // class flag: points may leave the terrain

// Function-local static holding every constructed renderable. Removal swaps with the last entry,
// so order is not kept.
std::vector<ICodeRenderable*>& Live()
{
    static std::vector<ICodeRenderable*> list;
    return list;
}

// Guards the live list and the renderables' cached data. The constructors add to the list while
// CreateObject holds it.
YOK::CCriticalSection& Lock()
{
    static YOK::CCriticalSection cs("Code renderables");
    return cs;
}

// Set by Render before its walk, and null until the first Render. ScreenDraw and the camera
// distance read it.
TSceneDescr* g_pScene = nullptr;
// Atomic so the terrain-rect drawer can be swapped without the lock. A null function makes
// TerrainRectCR draw nothing.
std::atomic<CodeRenderables::TerrainRectFn> g_terrainRect{&RenderTerrainRect};
YOK::RCPtr<Shader> g_shader;

// The code-renderable shader's parameters, looked up at every load.
class CRShaderData : public IShaderData
{
  public:
    // Missing shaders, effects or parameters leave the handles null, and Set skips null handles.
    void OnShaderLoad(Shader* shader) override
    {
        ID3DXEffect* e = shader != nullptr ? shader->GetEffect() : nullptr;
        image = e != nullptr ? e->GetParameterByName(nullptr, "image") : nullptr;
        position = e != nullptr ? e->GetParameterByName(nullptr, "position") : nullptr;
        color = e != nullptr ? e->GetParameterByName(nullptr, "color") : nullptr;
    }
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE image = nullptr;
    D3DXHANDLE position = nullptr;
    D3DXHANDLE color = nullptr;
};

// Unpacks ARGB. Example: 0x80FF0000 gives (1, 0, 0, 128/255 × alphaScale).
D3DXVECTOR4 ColorVector(uint32_t c, float alphaScale = 1.0f)
{
    return D3DXVECTOR4(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
                       float(c >> 24) / 255.0f * alphaScale);
}

// What one screen-anchored draw shares: the shader begun at pass 0, its binder, the projected anchor and the
// target size; the depth test set for the draw and put back by End.
struct ScreenDraw
{
    Shader* shader = nullptr;
    CRShaderData* data = nullptr;
    D3DXVECTOR3 q{0, 0, 0};
    float W = 0, H = 0;
    DWORD oldZ = 0;

    // On false nothing was begun and End must not be called. On true End must follow to close the
    // pass and restore depth testing. The shader data is attached on first use.
    bool Begin(const D3DXVECTOR3& p, bool ztest)
    {
        shader = g_shader.Get();
        TSceneDescr* scene = g_pScene;
        if (shader == nullptr || scene == nullptr || scene->shaderEnv == nullptr)
            return false;
        if (shader->GetShaderData() == nullptr)
        {
            auto* d = new CRShaderData();
            shader->SetShaderData(d);
            d->OnShaderLoad(shader);
        }
        data = static_cast<CRShaderData*>(shader->GetShaderData());
        int w = 0, h = 0;
        RenderDevice::GetRenderTargetDims(RenderDevice::GetRenderTarget(), w, h);
        if (w <= 0 || h <= 0)
            return false;
        W = float(w);
        H = float(h);
        if (!shader->BeginShader())
            return false;
        shader->BeginPass(0);
        // q is the anchor after the view-projection divide, the point the quad is placed around.
        D3DXVec3TransformCoord(&q, &p, scene->shaderEnv->GetTransform(STP_ViewProjection));
        // Without a device interface oldZ stays 0, and End writes that value back.
        if (IDirect3DDevice9* d3d = RenderDevice::GetInterface())
            d3d->GetRenderState(D3DRS_ZENABLE, &oldZ);
        RenderDevice::SetRenderState(D3DRS_ZENABLE, ztest ? 1u : 0u);
        return true;
    }
    void Set(IDirect3DTexture9* image, const D3DXVECTOR4& position, const D3DXVECTOR4& colour)
    {
        ID3DXEffect* e = shader->GetEffect();
        if (e != nullptr && data != nullptr)
        {
            if (data->image != nullptr)
                e->SetTexture(data->image, image);
            if (data->position != nullptr)
                e->SetVector(data->position, &position);
            if (data->color != nullptr)
                e->SetVector(data->color, &colour);
        }
        // Committed so changes made inside the pass reach the next draw.
        shader->CommitChanges();
    }
    static void Quad(const CRQuad& quad)
    {
        // Six vertices from CRQuad, two triangles, with position in c[0..1] and texture
        // coordinates in c[2..3].
        grBegin(3, 4, 1);
        for (const auto& c : quad.v)
        {
            grTexCoord0(c[2], c[3]);
            grVertex(c[0], c[1], 0.0f);
        }
        grEnd();
    }
    void End()
    {
        RenderDevice::SetRenderState(D3DRS_ZENABLE, oldZ);
        shader->EndPass();
        shader->EndShader();
    }
};

float SquaredDistanceToCamera(const D3DXVECTOR3& p)
{
    // With no scene the eye counts as the origin.
    const D3DXVECTOR3 eye = g_pScene != nullptr ? g_pScene->eyePos : D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 d = p - eye;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

int MemberInt(const ZEK::GameObject* g, const char* name) { return g->GetMemberInt(YOK::StrID(name)); }
bool MemberBool(const ZEK::GameObject* g, const char* name) { return g->GetMemberBool(YOK::StrID(name)); }
std::string MemberStr(const ZEK::GameObject* g, const char* name)
{
    const char* s = g->GetMemberStr(YOK::StrID(name));
    // A missing string member reads as empty.
    return s != nullptr ? s : "";
}

const D3DXMATRIX kIdentityMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

} // namespace

// Height in hundredths: 2000 draws a 20-unit cylinder.
unsigned g_uiAreaCylinderHeight = 2000;

// ICodeRenderable

ICodeRenderable::ICodeRenderable()
{
    Live().push_back(this);
}

ICodeRenderable::~ICodeRenderable()
{
    // Find, then swap with the last entry and pop. A renderable not in the list is ignored.
    std::vector<ICodeRenderable*>& list = Live();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
    {
        *it = list.back();
        list.pop_back();
    }
}

bool ICodeRenderable::Alive() const
{
    // False when unbound or waiting for collection. Update then keeps the last cached values.
    return m_pGame != nullptr && (m_pGame->GetGameFlags() & ZEK::gofWaitingGC) == 0;
}

bool ICodeRenderable::ObjectVisible(bool withParent) const
{
    // The object needs efVisible, and so does its parent when withParent is set and a parent
    // exists.
    if ((m_pGame->GetEnumFlags() & ZEK::efVisible) == 0)
        return false;
    const ZEK::GameObject* parent = withParent ? m_pGame->GetParent() : nullptr;
    return parent == nullptr || (parent->GetEnumFlags() & ZEK::efVisible) != 0;
}

D3DXVECTOR3 ICodeRenderable::Position() const
{
    const YOK::Point p = m_pGame->GetVisualPos(m_pGame->GetTime(), false);
    // Game points are in hundredths. A point without z is placed at 0.
    return D3DXVECTOR3(float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasZ() ? float(p.z) * 0.01f : 0.0f);
}

// Sphere and circle

void SphereCR::Update()
{
    if (!Alive())
        return;
    m_Color = uint32_t(MemberInt(m_pGame, "color"));
    m_Radius = float(MemberInt(m_pGame, "radius")) * 0.01f;
    m_bVisible = ObjectVisible(true);
    m_Centre = Position();
}

void SphereCR::Render()
{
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
    // The "radius" member is reused as the length of the drawn axes.
    m_AxisLength = float(MemberInt(m_pGame, "radius")) * 0.01f;
    m_ZTest = MemberBool(m_pGame, "ztest");
    m_bVisible = ObjectVisible(true);
    GetObjectTransform(m_pGame, m_World);
}

void OrientationCR::Render()
{
    if (m_pGame == nullptr)
        return;
    RenderDelayedMatrix(&m_World, m_AxisLength, m_ZTest, false);
}

// Area cylinder

AreaCylinderCR::AreaCylinderCR() : m_Rotation(kIdentityMatrix) {}

void AreaCylinderCR::Update()
{
    if (!Alive())
        return;
    SphereCR::Update();
    const YOK::Point a = m_pGame->GetAxis();
    // Axis components are fixed point with 4096 as 1.0. The angle member is converted from degrees
    // to radians.
    const D3DXVECTOR3 axis(float(a.x) / 4096.0f, float(a.y) / 4096.0f, a.HasZ() ? float(a.z) / 4096.0f : 0.0f);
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
    if (!Alive())
    {
        // Clearing on death leaves Render with no vertices to draw.
        m_Points.clear();
        m_Positions.clear();
        m_Colors.clear();
        return;
    }
    // Points are reread only when the script raises __points_update, and the flag is lowered once
    // read.
    if (MemberBool(m_pGame, "__points_update"))
    {
        m_pGame->GetMemberPointVector(YOK::StrID("__points"), m_Points);
        const ZEK::CStaticClass* cls = m_pGame->GetClass();
        // Unless the class carries kOutsider, points are clamped to the terrain extent. Example:
        // width 51200 turns x = -5 into 0 and x = 60000 into 51200.
        if (cls == nullptr || (uint32_t(cls->m_nClassFlags) & kOutsider) == 0)
        {
            ZEK::GameSession* session = ZEK::g_pGameSession;
            ZEK::Realm* realm = session != nullptr ? session->GetRealm() : nullptr;
            const ZEK::Terrain* t = realm != nullptr ? realm->GetTerrain() : nullptr;
            const int w = t != nullptr ? t->GetSizeX() : 0, h = t != nullptr ? t->GetSizeY() : 0;
            for (YOK::Point& p : m_Points)
            {
                // Without a terrain the points stay as read.
                if (t == nullptr)
                    break;
                p.x = std::clamp(p.x, 0, w);
                p.y = std::clamp(p.y, 0, h);
            }
        }
        m_pGame->SetMemberBool(YOK::StrID("__points_update"), false);
        // Render draws only m_Positions, so new points reach the screen only when m_KeepFloatCopy
        // is set.
        if (m_KeepFloatCopy)
        {
            m_Positions.clear();
            for (const YOK::Point& p : m_Points)
                m_Positions.emplace_back(float(p.x) * 0.01f, float(p.y) * 0.01f,
                                         p.HasZ() ? float(p.z) * 0.01f : 0.0f);
        }
    }
    if (MemberBool(m_pGame, "__colors_update"))
    {
        std::vector<int> colors;
        m_pGame->GetMemberIntVector(YOK::StrID("__colors"), colors);
        m_Colors.assign(colors.begin(), colors.end());
        m_pGame->SetMemberBool(YOK::StrID("__colors_update"), false);
    }
    // With no colour vector the single "color" member is used.
    if (m_Colors.empty())
        m_Colors.push_back(uint32_t(MemberInt(m_pGame, "color")));
    m_PrimType = MemberInt(m_pGame, "prim_type");
    m_ZTest = MemberBool(m_pGame, "ztest");
    m_bVisible = ObjectVisible(false);
}

void MeshCR::Render()
{
    // Render state is cleared before the null check, so it is cleared even when nothing is drawn.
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
    // A terrain rectangle needs exactly four points, with 0 ≠ 1 and 2 ≠ 3. Otherwise it is hidden.
    if (m_Points.size() != 4 || m_Points[0] == m_Points[1] || m_Points[2] == m_Points[3])
        m_bVisible = false;
}

void TerrainRectCR::Render()
{
    if (m_pGame == nullptr || m_Points.size() != 4 || m_Colors.empty())
        return;
    // The function pointer is loaded once, so a concurrent swap cannot null it between the check
    // and the call.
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
    // The default font applies only when the member is absent. An empty string stays empty.
    if (m_pGame->GetMemberStr(YOK::StrID("font")) == nullptr)
        font = "Tahoma, 10";
    // Changes only set flags. The font lookup and texture rebuild happen later in Render.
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
    GetObjectTransform(m_pGame, m_World);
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
    GetObjectTransform(m_pGame, m_World);
}

TextCR::~TextCR()
{
    if (m_pTexture != nullptr)
        m_pTexture->Release();
}

bool TextCR::UpdateTexture()
{
    m_TexWidth = 0;
    m_TexHeight = 0;
    if (m_pFontFace == nullptr)
        return false;
    const std::vector<std::string> lines = SplitLabelLines(m_Text);
    std::vector<YOK::Box> boxes;
    unsigned width = 0, height = 0;
    for (const std::string& line : lines)
    {
        const YOK::Box b = m_pFontFace->Measure(line.c_str(), nullptr);
        if (b.max.x <= b.min.x || b.max.y <= b.min.y)
            return false;
        boxes.push_back(b);
        width = std::max(width, unsigned(b.max.x - b.min.x));
        height += unsigned(b.max.y - b.min.y);
    }
    if (m_pTexture != nullptr)
    {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    if (RenderDevice::__InternalCreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pTexture,
                                              nullptr, __FILE__, __LINE__) < 0 ||
        m_pTexture == nullptr)
    {
        m_pTexture = nullptr;
        return false;
    }
    D3DLOCKED_RECT rect{};
    // If the lock fails, the new texture is kept but the sizes stay 0, so Render draws a zero-size
    // quad.
    if (m_pTexture->LockRect(0, &rect, nullptr, 0) < 0 || rect.pBits == nullptr)
        return false;
    const unsigned pitch = unsigned(rect.Pitch);
    const unsigned bpp = pitch / width;
    unsigned row = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const unsigned lw = unsigned(boxes[i].max.x - boxes[i].min.x);
        const unsigned lh = unsigned(boxes[i].max.y - boxes[i].min.y);
        const unsigned offset = bpp > 0 ? unsigned(int(float((width - lw) * bpp) * 0.5f)) / bpp : 0;
        auto* dst = static_cast<uint8_t*>(rect.pBits) + size_t(row) * pitch + size_t(offset) * bpp;
        m_pFontFace->Draw(lines[i].c_str(), dst, pitch, lh);
        row += lh;
    }
    m_pTexture->UnlockRect(0);
    m_TexWidth = width;
    m_TexHeight = height;
    return true;
}

void TextCR::Render()
{
    if (m_pGame == nullptr)
        return;
    // A font change also forces a new texture, because the glyphs differ.
    if (m_FontChanged)
    {
        m_pFontFace = UIL::GetFontFace(m_Font.c_str());
        m_FontChanged = false;
        m_TextChanged = true;
    }
    if (m_TextChanged && m_pFontFace != nullptr)
    {
        UpdateTexture();
        m_TextChanged = false;
    }
    const D3DXVECTOR3 p(m_World._41, m_World._42, m_World._43);
    const float r = float(int(RenderConfig::CRTextDistance));
    // Text is drawn only within CRTextDistance of the camera, compared squared.
    if (SquaredDistanceToCamera(p) > r * r || m_Text.empty())
        return;
    ScreenDraw draw;
    if (!draw.Begin(p, m_ZTest))
        return;
    // Sizes are divided by the target size so they follow the pixel dimensions.
    const float hw = float(m_TexWidth) / draw.W, hh = float(m_TexHeight) / draw.H;
    const CRQuad quad = MakeCRQuad(0.0f, 0.0f, hw, hh);
    // A 2-pixel offset copy in color2 is drawn first as a shadow, then the text in color1 over it.
    draw.Set(m_pTexture, D3DXVECTOR4(draw.q.x + 2.0f / draw.W, draw.q.y - 2.0f / draw.H, draw.q.z, 1.0f),
             ColorVector(m_Color2));
    ScreenDraw::Quad(quad);
    draw.Set(m_pTexture, D3DXVECTOR4(draw.q.x, draw.q.y, draw.q.z, 1.0f), ColorVector(m_Color1));
    ScreenDraw::Quad(quad);
    draw.End();
}

void ProgressBarCR::Render()
{
    if (m_pGame == nullptr || g_pTextureManager == nullptr || m_BackName.empty() || m_ProgressName.empty())
        return;
    auto texture = [](const std::string& name) -> IDirect3DTexture9* {
        const uint32_t id = g_pTextureManager->GetTextureID(name.c_str(), TextureManager::ModeLoad);
        return static_cast<IDirect3DTexture9*>(g_pTextureManager->GetTexturePtr(id));
    };
    IDirect3DTexture9* back = texture(m_BackName);
    IDirect3DTexture9* front = texture(m_ProgressName);
    if (back == nullptr || front == nullptr)
        return;
    const D3DXVECTOR3 p(m_World._41, m_World._42, m_World._43);
    const float r = float(int(RenderConfig::CRTextDistance));
    const float d2 = SquaredDistanceToCamera(p);
    // Bars show out to twice CRTextDistance and fade between one and two times it.
    if (d2 > 4.0f * r * r)
        return;
    const float fade = ProgressBarFade(d2, r);
    ScreenDraw draw;
    if (!draw.Begin(p, m_ZTest))
        return;
    const float hw = float(m_Width) / draw.W, hh = float(m_Height) / draw.H;
    const float ox = float(m_Offset.x) / draw.W, oy = float(m_Offset.y) / draw.H;
    draw.Set(back, D3DXVECTOR4(draw.q.x + 2.0f / draw.W, draw.q.y - 2.0f / draw.H, draw.q.z, 1.0f),
             ColorVector(m_Color2, fade));
    ScreenDraw::Quad(MakeCRQuad(ox, oy, hw, hh));
    // The pass is restarted between the two textures, and the front is drawn unshifted in color1.
    draw.shader->EndPass();
    draw.shader->BeginPass(0);
    draw.Set(front, D3DXVECTOR4(draw.q.x, draw.q.y, draw.q.z, 1.0f), ColorVector(m_Color1, fade));
    ScreenDraw::Quad(MakeCRQuad(ox, oy, hw, hh, m_Progress));
    draw.End();
}

CRQuad MakeCRQuad(float ox, float oy, float hw, float hh, int progress)
{
    const float x0 = ox - hw;
    // The right edge and the u range are both cut by progress, so the texture is cropped rather
    // than squeezed. Example: ox = 0, hw = 0.1, progress 25 gives x from -0.1 to -0.05 with u1 =
    // 0.25. A negative progress draws the full quad.
    const float x1 = progress < 0 ? ox + hw : x0 + 2.0f * hw * float(progress) / 100.0f;
    const float u1 = progress < 0 ? 1.0f : float(progress) / 100.0f;
    const float y0 = oy - hh, y1 = oy + hh;
    // Two triangles sharing the x0,y0 to x1,y1 diagonal. v is 0 along y1 and 1 along y0.
    return CRQuad{{{x0, y1, 0, 0}, {x0, y0, 0, 1}, {x1, y1, u1, 0}, {x1, y1, u1, 0}, {x0, y0, 0, 1}, {x1, y0, u1, 1}}};
}

std::vector<std::string> SplitLabelLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true)
    {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty lines become one space. "a\n\nb" yields "a", " ", "b", and "" yields one " ".
        lines.push_back(line.empty() ? " " : line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

float ProgressBarFade(float d2, float r)
{
    const float far2 = 4.0f * r * r;
    const float span = far2 - r * r;
    // A zero radius makes the fade a step at the far distance.
    if (span <= 0.0f)
        return d2 <= far2 ? 1.0f : 0.0f;
    // Linear in squared distance: 1 up to r and 0 from 2r. Example: r = 10, d2 = 250 gives (400 −
    // 250) / 300 = 0.5.
    return std::clamp((far2 - d2) / span, 0.0f, 1.0f);
}

// CodeRenderables

void CodeRenderables::Init()
{
    YOK::CCriticalSectionGuard guard(Lock());
    // The list is emptied without deleting the renderables.
    Live().clear();
    Live().reserve(256);
    IShaderCache* cache = GetEngineShaderCache();
    // Without a shader cache g_shader stays empty, and ScreenDraw::Begin then refuses to draw.
    g_shader = cache != nullptr ? cache->GetShader(YOK::StrID("shaders/QV/billboard.fx")) : YOK::RCPtr<Shader>();
}

void CodeRenderables::Done()
{
    YOK::CCriticalSectionGuard guard(Lock());
    Live().clear();
    g_shader = YOK::RCPtr<Shader>();
}

Shader* CodeRenderables::GetShader() { return g_shader.Get(); }

ICodeRenderable* CodeRenderables::CreateObject(ZEK::GameObject* game)
{
    if (game == nullptr || game->GetClass() == nullptr)
        return nullptr;
    const YOK::StrID cls = game->GetClass()->m_ClassName;
    auto is = [&](const char* name) { return ZEK::ClassManager::IsKindOf(cls, YOK::StrID(name)); };
    int kind = -1;
    const char* const names[] = {"Sphere", "Circle", "Text", "TerrainRect", "Mesh", "Orientation", "AreaCylinder",
                                 "ProgressBar"};
    // Every name is checked and the last match wins. Mesh (k 4) is skipped for TerrainRect classes
    // so they stay kind 3. Unknown classes get no allocation.
    for (int k = 0; k < 8; ++k)
    {
        if (k == 4 && is("TerrainRect"))
            continue;
        if (is(names[k]))
            kind = k;
    }
    // Taken before construction because the constructor adds to the live list.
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
    // The destructor edits the live list, so deletion must hold the lock.
    YOK::CCriticalSectionGuard guard(Lock());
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
    // Stored before the walk so each renderable's ScreenDraw uses this frame's scene and eye.
    g_pScene = scene;
    for (ICodeRenderable* r : Live())
        if (r->IsVisible())
            r->Render();
}

// Read without the lock, so it can return the scene from the previous Render.
TSceneDescr* CodeRenderables::GetScene() { return g_pScene; }

size_t CodeRenderables::GetCount()
{
    YOK::CCriticalSectionGuard guard(Lock());
    return Live().size();
}

// No lock is needed here: the renderer is held in an atomic and read once per draw.
void CodeRenderables::SetTerrainRectRenderer(TerrainRectFn fn) { g_terrainRect.store(fn); }
CodeRenderables::TerrainRectFn CodeRenderables::GetTerrainRectRenderer() { return g_terrainRect.load(); }

} // namespace QV

// Screen-aligned labels and images at world positions.
#include "reBillboards.h"

#include "reImmediate.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace QV
{

namespace
{

// Default size lookup: (0, 0) for a negative id or when there is no texture manager.
YOK::Point ManagerSize(int id)
{
    return g_pTextureManager != nullptr && id >= 0 ? g_pTextureManager->GetTextureSize(uint32_t(id)) : YOK::Point(0, 0);
}

// Default texture lookup: null in the same cases.
IDirect3DBaseTexture9* ManagerPtr(int id)
{
    return g_pTextureManager != nullptr && id >= 0 ? g_pTextureManager->GetTexturePtr(uint32_t(id)) : nullptr;
}

// The one state that all Billboards methods share; entries are rebuilt for each scene between
// BeginRender and EndRender.
struct BillboardState
{
    RenderDevice* device = nullptr;
    YOK::RCPtr<Shader> effect;
    int font = -1;
    std::vector<Billboard> entries;
    D3DXMATRIX viewProjection;
    // The effect reload count for which the image, position and colour handles were looked up; -1
    // forces a lookup at the next EndRender.
    int handlesFor = -1;
    D3DXHANDLE image = nullptr, position = nullptr, colour = nullptr;
    Billboards::TextureSize size = &ManagerSize;
    Billboards::TexturePtr ptr = &ManagerPtr;
};
BillboardState s_boards;

// Two triangles over a rectangle, top-left texture corner (u0, v0) at (left, top).
void Quad(float left, float top, float right, float bottom, float u0, float v0, float u1, float v1)
{
    // Two triangles, (top-left, bottom-left, top-right) and (top-right, bottom-left,
    // bottom-right), each vertex carrying its texture corner.
    const float corners[6][4] = {{left, top, u0, v0},  {left, bottom, u0, v1}, {right, top, u1, v0},
                                 {right, top, u1, v0}, {left, bottom, u0, v1}, {right, bottom, u1, v1}};
    for (const auto& c : corners)
    {
        grTexCoord0(c[2], c[3]);
        grVertex(c[0], c[1], 0.0f);
    }
}

// Lays glyphs out as clip-space offsets from the anchor. cw and ch are the on-screen cell size, du
// and dv a glyph's size in the font texture, and perRow the number of glyphs per font row. Lines
// stack downward from half the block's height: with two lines and ch = 0.05, y starts at 0.05, so
// the first line covers 0.05 to 0 and the second 0 to -0.05.
void DrawLabel(const Billboard& e, float cw, float ch, float du, float dv, int perRow, float H)
{
    int lines = 1;
    for (char c : e.text)
        lines += c == '\n';
    // An odd line count adds one pixel (1/H) of height.
    float y = ch * float(lines) / 2.0f + ((lines & 1) != 0 ? 1.0f / H : 0.0f);
    size_t start = 0;
    // The <= lets empty text, and text ending in a newline, each produce an empty last line; start
    // passes the size only after the last line.
    while (start <= e.text.size())
    {
        size_t end = e.text.find('\n', start);
        if (end == std::string::npos)
            end = e.text.size();
        const size_t n = end - start;
        // A line of n glyphs starts at cw * (1 - n) / 2: for n = 3 it spans -cw to 2cw.
        float x = cw * (1.0f - float(n)) / 2.0f;
        y -= ch;
        for (size_t i = start; i < end; ++i)
        {
            // Glyphs are laid out from code 32 onward: 'A' (65) gives k = 33, which with 25 glyphs
            // per row is column 8, row 1. Codes below 32 draw nothing but still advance x.
            const int k = int(static_cast<unsigned char>(e.text[i])) - 32;
            if (k >= 0 && perRow > 0)
            {
                const float u = float(k % perRow) * du, v = float(k / perRow) * dv;
                Quad(x, y + ch, x + cw, y, u, v, u + du, v + dv);
            }
            x += cw;
        }
        start = end + 1;
    }
}

// The half-extents are the texture size over the target size, so the image shows at its pixel
// size. A 64-pixel-wide texture on a 1280-pixel target gives a = 0.05, a width of 0.1 clip units,
// which is 64 pixels.
void DrawImage(const Billboard& e, float W, float H)
{
    const YOK::Point size = s_boards.size(e.texture);
    const float a = float(size.x) / W, b = float(size.y) / H;
    Quad(-a, b, a, -b, 0.0f, 0.0f, 1.0f, 1.0f);
}

} // namespace

bool bb_compare(const Billboard* a, const Billboard* b)
{
    // Larger keys come first; EndRender's stable sort keeps the order of adding among equal keys.
    return a->sortKey > b->sortKey;
}

void Billboards::SetTextureLookups(TextureSize size, TexturePtr ptr)
{
    // A null lookup restores the texture-manager default.
    s_boards.size = size != nullptr ? size : &ManagerSize;
    s_boards.ptr = ptr != nullptr ? ptr : &ManagerPtr;
}

void Billboards::Init(RenderDevice* device, IShaderCache* cache)
{
    s_boards.device = device;
    s_boards.font =
        g_pTextureManager != nullptr
            ? int(g_pTextureManager->GetTextureID("Common/ui/courier.tga", TextureManager::ModeLoad))
            : -1;
    s_boards.effect =
        cache != nullptr ? cache->GetShader(YOK::StrID("shaders/QV/billboard.fx")) : YOK::RCPtr<Shader>();
    s_boards.handlesFor = -1;
    s_boards.entries.clear();
    s_boards.entries.reserve(256);
}

void Billboards::Done()
{
    s_boards.effect = YOK::RCPtr<Shader>();
    s_boards.entries.clear();
}

void Billboards::BeginRender(TSceneDescr* scene)
{
    s_boards.entries.clear();
    // Without a shader environment the previous view-projection is kept.
    if (scene != nullptr && scene->shaderEnv != nullptr)
        s_boards.viewProjection = *scene->shaderEnv->GetTransform(STP_ViewProjection);
}

void Billboards::Add(const Billboard& entry)
{
    s_boards.entries.push_back(entry);
    // A label's texture is always replaced with the font, whatever the caller set.
    if (entry.kind == 0)
        s_boards.entries.back().texture = s_boards.font;
}

int Billboards::GetFontTexture()
{
    return s_boards.font;
}

size_t Billboards::GetCount()
{
    return s_boards.entries.size();
}

void Billboards::EndRender()
{
    if (s_boards.entries.empty() || !s_boards.effect)
        return;
    // Sorts pointers into entries rather than the entries themselves, so the billboards stay where
    // they are.
    std::vector<Billboard*> order;
    for (Billboard& e : s_boards.entries)
        order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), bb_compare);

    ID3DXEffect* effect = s_boards.effect->GetEffect();
    // Handles are fetched again whenever the effect has been reloaded.
    if (s_boards.handlesFor != s_boards.effect->GetReloadCount())
    {
        s_boards.handlesFor = s_boards.effect->GetReloadCount();
        s_boards.image = effect != nullptr ? effect->GetParameterByName(nullptr, "image") : nullptr;
        s_boards.position = effect != nullptr ? effect->GetParameterByName(nullptr, "position") : nullptr;
        s_boards.colour = effect != nullptr ? effect->GetParameterByName(nullptr, "color") : nullptr;
    }
    int W = 0, H = 0;
    RenderDevice::GetRenderTargetDims(0, W, H);
    // Nothing is drawn when the target has no size.
    if (W <= 0 || H <= 0)
        return;
    s_boards.effect->BeginShader();
    s_boards.effect->BeginPass(0);
    const YOK::Point font = s_boards.size(s_boards.font);
    // A glyph is 10 x 17 texels in the font and 20 x 34 pixels on screen; with no font size the UV
    // steps are zero.
    const float cw = 20.0f / float(W), ch = 34.0f / float(H);
    const float du = font.x > 0 ? 10.0f / float(font.x) : 0.0f;
    const float dv = font.y > 0 ? 17.0f / float(font.y) : 0.0f;
    const int perRow = font.x / 10;
    // -2 matches no texture id, so the first billboard always binds its texture, even id -1.
    int bound = -2;
    for (const Billboard* e : order)
    {
        if (e->texture != bound && effect != nullptr && s_boards.image != nullptr)
        {
            effect->SetTexture(s_boards.image, s_boards.ptr(e->texture));
            bound = e->texture;
        }
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &e->position, &s_boards.viewProjection);
        // The anchor is snapped to a whole pixel, moved back half a pixel (Direct3D 9's
        // pixel-centre convention) and turned back into clip space. On a 1280-wide target, p.x =
        // 0.1 gives 704, then 703.5, then about 0.0992.
        const float sx = std::trunc((p.x + 1.0f) * float(W) / 2.0f) - 0.5f;
        const float sy = std::trunc((p.y + 1.0f) * float(H) / 2.0f) - 0.5f;
        const D3DXVECTOR4 pos{2.0f * sx / float(W) - 1.0f, 2.0f * sy / float(H) - 1.0f, p.z, 1.0f};
        if (effect != nullptr)
        {
            if (s_boards.position != nullptr)
                effect->SetVector(s_boards.position, &pos);
            if (s_boards.colour != nullptr)
                effect->SetVector(s_boards.colour, &e->colour);
        }
        s_boards.effect->CommitChanges();
        grBegin(3, 4, 0);
        // Kinds other than 0 and 1 draw nothing, though their parameters are still committed.
        if (e->kind == 0)
            DrawLabel(*e, cw, ch, du, dv, perRow, float(H));
        else if (e->kind == 1)
            DrawImage(*e, float(W), float(H));
        grEnd();
    }
    s_boards.effect->EndPass();
    s_boards.effect->EndShader();
}

} // namespace QV

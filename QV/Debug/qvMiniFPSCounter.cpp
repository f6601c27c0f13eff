// Digit counters drawn with the immediate-mode effect.
#include "qvMiniFPSCounter.h"

#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reEngine.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderDef.h"
#include "reShaderEnv.h"

#include "crTerminal.h"
#include "crTime.h"
#include "luaError.h"

#include <d3d9.h>

#include <cstring>

namespace QV
{

namespace
{

// Positions are four shorts matching the SHORT4 element at offset 0, and the colour sits at offset
// 8; the last field pads the stride to 16.
struct GlyphVertex
{
    int16_t x, y, z, w;
    D3DCOLOR colour;
    uint32_t unused;
};
static_assert(sizeof(GlyphVertex) == 16);

// Two 4-by-6 vertex grids shared by every glyph; the index tables pick triangles out of them.
GlyphVertex s_front[24];
GlyphVertex s_back[24];
IDirect3DVertexDeclaration9* s_fpsDecl = nullptr;
YOK::RCPtr<Shader> s_fpsShader;
MiniFPSState s_fps;

// Vertex row*4+col takes the col-th x and the row-th y, which gives 24 vertices per grid.
void FillGrid(GlyphVertex* out, const int xs[4], const int ys[6], D3DCOLOR colour)
{
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 4; ++col)
            out[row * 4 + col] = {int16_t(xs[col]), int16_t(ys[row]), 0, 1, colour, 0};
}

bool EnsureResources()
{
    static bool grids = false;
    if (!grids)
    {
        static const int frontX[4] = {1, 4, 10, 13}, frontY[6] = {1, 4, 10, 13, 19, 22};
        // Each back coordinate lies one pixel outside its front counterpart, and the back grid is
        // black, so drawing it first leaves a dark border around each front glyph.
        static const int backX[4] = {0, 5, 9, 14}, backY[6] = {0, 5, 9, 14, 18, 23};
        FillGrid(s_front, frontX, frontY, 0xFFFFFFFF);
        FillGrid(s_back, backX, backY, 0);
        grids = true;
    }
    // The grids are filled even without a device. The declaration and the shader are created
    // lazily and retried on later calls until both exist.
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (d3d == nullptr)
        return false;
    if (s_fpsDecl == nullptr)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            D3DDECL_END()};
        d3d->CreateVertexDeclaration(elements, &s_fpsDecl);
    }
    if (!s_fpsShader)
        if (IShaderCache* cache = GetEngineShaderCache())
        {
            TShaderDef def;
            def.defines = YOK::StrID("|DIFFUSE|CLR_DIFF");
            s_fpsShader = cache->GetShader(YOK::StrID("shaders/QV/gr.fx"), def, true);
        }
    return s_fpsDecl != nullptr && s_fpsShader;
}

bool Enabled()
{
    return g_bDeveloper && RenderConfig::FpsCounter.m_Value != 0;
}

} // namespace

std::vector<int> MiniCounterGlyphs(int value, int digits, bool fpsMode)
{
    std::vector<int> glyphs;
    if (!fpsMode)
        glyphs.push_back(kGlyphPoint);
    if (digits == 0)
    {
        if (value == 0)
            digits = 1;
        else
            for (int v = value; v > 0; v /= 10)
                ++digits;
    }
    // Digits come out lowest first and are reversed. A fixed width pads with leading zeros and
    // keeps only the lowest digits, so 1234 at width 3 gives 2, 3, 4 and 7 gives 0, 0, 7.
    std::vector<int> tail;
    // With a fixed width, a negative value prints as zeros.
    int v = value < 0 ? 0 : value;
    for (int i = 0; i < digits; ++i, v /= 10)
        tail.push_back(v % 10);
    glyphs.insert(glyphs.end(), tail.rbegin(), tail.rend());
    return glyphs;
}

const std::vector<uint16_t>& MiniCounterGlyphIndices(int glyph)
{
    static const std::vector<uint16_t> glyphs[11] = {
        {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 8, 20, 21, 8, 21, 9, 2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11, 16, 20,
         23, 16, 23, 19},
        {2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11},
        {0, 4, 7, 0, 7, 3, 2, 14, 15, 2, 15, 3, 8, 12, 15, 8, 15, 11, 8, 20, 21, 8, 21, 9, 16, 20, 23, 16, 23, 19},
        {0, 4, 7, 0, 7, 3, 2, 14, 15, 2, 15, 3, 8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
        {0, 12, 13, 0, 13, 1, 2, 14, 15, 2, 15, 3, 8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11},
        {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
        {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 8, 20, 21, 8, 21, 9, 8, 12, 15, 8, 15, 11, 10, 22, 23, 10, 23, 11, 16, 20,
         23, 16, 23, 19},
        {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11},
        {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 8, 20, 21, 8, 21, 9, 8, 12, 15, 8, 15, 11, 2, 14, 15, 2, 15, 3, 10, 22,
         23, 10, 23, 11, 16, 20, 23, 16, 23, 19},
        {0, 4, 7, 0, 7, 3, 0, 12, 13, 0, 13, 1, 8, 12, 15, 8, 15, 11, 2, 14, 15, 2, 15, 3, 10, 22, 23, 10, 23, 11, 16, 20,
         23, 16, 23, 19},
        {17, 21, 22, 17, 22, 18}};
    static const std::vector<uint16_t> none;
    // Glyphs 0 to 10 have index lists; any other glyph gets the empty list, which DrawDigit skips.
    return glyph >= 0 && glyph <= 10 ? glyphs[glyph] : none;
}

void MiniFPSState::Sample(int64_t now, int span, bool fpsMode, int& value, int& digits, uint32_t& colour)
{
    // The first sample starts both clocks at now, so the first interval is 0.
    if (!started)
    {
        started = true;
        lastSample = refreshed = now;
    }
    // Running average of the interval, weighted by span: span 9, average 1600 and interval 1700
    // give (1700 + 14400)/10 = 1610. Span -1 forces 0.
    average = span == -1 ? 0 : (now - lastSample + average * span) / (int64_t(span) + 1);
    lastSample = now;
    // The shown value changes only after more than 30000 ticks since the last refresh.
    if (now - refreshed > 30000)
    {
        displayed = average;
        refreshed = now;
    }
    if (fpsMode)
    {
        // A zero average shows 999; otherwise 1667 ticks per frame shows 100000/1667 = 59.
        value = displayed <= 0 ? 999 : int(100000 / displayed);
        digits = 0;
    }
    else
    {
        // The other mode shows the interval divided by 100 in three digits: 1667 gives 16, drawn
        // as 0, 1, 6.
        value = int(displayed / 100);
        digits = 3;
    }
    // The colour steps at intervals above 6667, 3333 and 1667 ticks; shorter intervals take the
    // last colour.
    colour = displayed > 6667 ? 0xFFFF0000u : displayed > 3333 ? 0xFFF0F000u : displayed > 1667 ? 0xFF00F000u : 0xFF4040FFu;
}

void DrawDigit(int glyph, int cellX, int cellY, bool back)
{
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    const std::vector<uint16_t>& indices = MiniCounterGlyphIndices(glyph);
    if (d3d == nullptr || !s_fpsShader || indices.empty())
        return;
    int W = 0, H = 0;
    RenderDevice::GetRenderTargetDims(0, W, H);
    if (W <= 0 || H <= 0)
        return;
    // The cell pitch is 17 by 30 pixels. With cellX 3, the first digit of DrawMiniFPSCounter, x0
    // is the safe area's left edge plus 0.5.
    float x0 = float(cellX * 17 + YOK::Terminal::GetSafeAreaX()) + 0.5f - 51.0f;
    float y0 = float(cellY * 30 + YOK::Terminal::GetSafeAreaY()) + 2.5f;
    // Bit 1 of the position setting moves the counter to the safe area's right side, and bit 2
    // moves it to the bottom.
    if (RenderConfig::FpsCounterPos.m_Value & 1)
        x0 += float(YOK::Terminal::GetSafeAreaWidth() - 70);
    if (RenderConfig::FpsCounterPos.m_Value & 2)
        y0 += float(YOK::Terminal::GetSafeAreaHeight() - 30);
    // Glyph pixels to clip space.
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = 2.0f / float(W);
    m._22 = -2.0f / float(H);
    m._33 = 1.0f;
    // Pixel to clip: x0 maps to x0*2/W - 1 and y is flipped, so W 1920 and x0 0.5 give -0.99948.
    m._41 = x0 * 2.0f / float(W) - 1.0f;
    m._42 = 1.0f - y0 * 2.0f / float(H);
    m._44 = 1.0f;
    s_fpsShader->SetupSceneParams();
    // The glyph's own transform: the scene parameters carry no WorldViewProjection.
    if (ID3DXEffect* effect = s_fpsShader->GetEffect())
        if (D3DXHANDLE handle = s_fpsShader->GetVarHandle(YOK::StrID("WorldViewProjection")))
            effect->SetMatrix(handle, &m);
    s_fpsShader->BeginPass(0);
    RenderDevice::SetRenderState(D3DRS_ZENABLE, FALSE);
    RenderDevice::SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    RenderDevice::SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    RenderDevice::SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    s_fpsShader->CommitChanges();
    // 24 vertices per grid; each three indices form one triangle.
    d3d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 24, UINT(indices.size() / 3), indices.data(), D3DFMT_INDEX16,
                                back ? s_back : s_front, sizeof(GlyphVertex));
    s_fpsShader->EndPass();
}

void DrawMiniCounter(int cellX, int cellY, int value, int digits, unsigned colour)
{
    if (!Enabled() || !EnsureResources())
        return;
    // Only the front grid takes the colour; the back grid stays black.
    for (GlyphVertex& v : s_front)
        v.colour = colour;
    // FpsCounter 1 selects FPS mode with no point; any other non-zero setting draws the point and
    // three interval digits.
    const std::vector<int> glyphs = MiniCounterGlyphs(value, digits, RenderConfig::FpsCounter.m_Value == 1);
    RenderDevice::GetInterface()->SetVertexDeclaration(s_fpsDecl);
    if (!s_fpsShader->BeginShader())
        return;
    // The decimal point (when shown) sits at cellX; the digits follow it.
    const int first = RenderConfig::FpsCounter.m_Value == 1 ? cellX + 1 : cellX;
    // Every outline is drawn before any front glyph, so an outline never covers a neighbouring
    // digit.
    for (bool back : {true, false})
        for (size_t i = 0; i < glyphs.size(); ++i)
            DrawDigit(glyphs[i], first + int(i), cellY, back);
    s_fpsShader->EndShader();
}

void DrawMiniFPSCounter()
{
    if (!Enabled())
        return;
    int value = 0, digits = 0;
    uint32_t colour = 0;
    s_fps.Sample(YOK::QueryPerformanceCounterPrecise(100000), RenderConfig::FpsCounterSpan.m_Value,
                 RenderConfig::FpsCounter.m_Value == 1, value, digits, colour);
    // The counter sits at cell 2, row 0: digits start at cell 3, and the point, when shown, is at
    // cell 2.
    DrawMiniCounter(2, 0, value, digits, colour);
}

void ShutdownMiniFPSCounter()
{
    s_fpsShader.Reset();
    // Releasing the declaration and the shader lets EnsureResources build them again on the next
    // draw; the vertex grids stay filled.
    if (s_fpsDecl != nullptr)
    {
        s_fpsDecl->Release();
        s_fpsDecl = nullptr;
    }
}

} // namespace QV

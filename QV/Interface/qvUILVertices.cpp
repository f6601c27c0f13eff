// Turning the queued interface items into clusters and vertices.
#include "qvUIL.h"
#include "qvBinkWrapper.h"

#include "qvUILInternal.h"
#include "qvUILLink.h"
#include "qvUILVars.h"
#include "reCamera.h"
#include "reEngineLink.h"
#include "reRenderDevice.h"

#include "crMath.h"
#include "luaViewExports.h"

#include <algorithm>
#include <cmath>

namespace QV
{

// The single vertex buffer of the interface layer; BuildVertexes frees and recreates it when a
// build needs more vertices than it holds.
VertexBuffer UIL::s_vertexBuffer("UIL");
// How many vertices the last BuildVertexes copied into the buffer; it stays 0 when the lock fails
// or nothing was built.
uint64_t UIL::s_uploadedVertices = 0;

namespace
{

// Per-build values that BuildVertexes computes before walking the items; the helpers below read
// them through g_ctx, so they see only the latest build's values.
struct BuildContext
{
    // Both are 0 when the render target reports a zero size, which collapses every position to -1.
    float scaleX = 0, scaleY = 0; // 2 / W, 2 / H
    float texelU = 0, texelV = 0; // one atlas texel
    // The white image's atlas rectangle inset by one texel on each side, as texture coordinates.
    float whiteU1 = 0, whiteV1 = 0, whiteU2 = 0, whiteV2 = 0; // the white image's shrunk rectangle
    bool hasWhite = false;
    // Atlas width over height, e.g. 2048 / 1024 = 2.
    float aspect = 1;
    // Camera axes; they stay zero without a camera, which makes ZoomDivisor return 1 and
    // ZoomVector return a zero vector.
    D3DXVECTOR3 right{0, 0, 0}, up{0, 0, 0}, forward{0, 0, 0};
};

// Reset to defaults at the start of every build, so no white rectangle or camera axes carry over
// from an earlier frame.
BuildContext g_ctx;

// A vertex with only colour and desaturation set, the latter mapped from 0..255 to 0..1 (128 gives
// about 0.502); callers fill position and coordinates.
UIL::Vertex Prototype(uint32_t color, uint8_t desat)
{
    UIL::Vertex v{};
    v.desat = float(desat) / 255.0f;
    v.color = color;
    return v;
}

void SetPosition(UIL::Vertex& v, float px, float py)
{
    // Pixel to clip space with the half-pixel shift of Direct3D 9: on a 800-wide target, px =
    // 400.5 gives 0 and px = 0.5 gives -1.
    v.x = (px - 0.5f) * g_ctx.scaleX - 1.0f;
    v.y = (py - 0.5f) * g_ctx.scaleY - 1.0f;
}

// Second-texture coordinates of a draw without a second texture: white texels.
void NoSecondTexture(float& u1, float& v1, float& u2, float& v2, float& aspect)
{
    // With the white image packed in the atlas the second coordinates span its inset rectangle;
    // without it all four collapse onto one texel and the aspect becomes the reciprocal of the
    // atlas aspect, or 1 when that is 0.
    if (g_ctx.hasWhite)
    {
        u1 = g_ctx.whiteU1;
        v1 = g_ctx.whiteV1;
        u2 = g_ctx.whiteU2;
        v2 = g_ctx.whiteV2;
        aspect = g_ctx.aspect;
    }
    else
    {
        u1 = u2 = g_ctx.texelU;
        v1 = v2 = g_ctx.texelV;
        aspect = g_ctx.aspect != 0 ? 1.0f / g_ctx.aspect : 1.0f;
    }
}

// Solid shapes sample one atlas texel through both coordinate pairs, with no rotation and aspect
// 1.
UIL::Vertex SolidVertex(const UIL::Vertex& proto, float px, float py)
{
    UIL::Vertex v = proto;
    SetPosition(v, px, py);
    v.u = v.u2 = g_ctx.texelU;
    v.v = v.v2 = g_ctx.texelV;
    v.rotation = 0;
    v.aspect = 1;
    return v;
}

// The size of a texture given by its interface, (0, 0) when unknown.
YOK::Point TextureSize(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    // A null texture or a failed level-0 query, whose HRESULT is negative, gives (0, 0).
    if (texture == nullptr || texture->GetLevelDesc(0, &desc) < 0)
        return {0, 0};
    return {int32_t(desc.Width), int32_t(desc.Height)};
}

// The texture a second-texture draw samples: a texture-manager texture, an image's own texture, else the atlas.
IDirect3DTexture9* SecondTexture(const UIL::BlendItem* blend)
{
    // A texture blend uses the texture manager's texture when it has an id, else its own pointer,
    // which may be null.
    if (blend != nullptr && blend->kind == 1)
        return blend->textureId != -1 ? GetUILLink().GetTexturePtr(blend->textureId) : blend->texture;
    // An image blend uses the image's own texture only when the image is not in the atlas (no slot
    // or no tree pack) and has one.
    if (blend != nullptr && blend->kind == 0 && blend->index < UIL::s_imageDescs.size())
    {
        const UIL::ImageDesc& image = UIL::s_imageDescs[blend->index];
        if ((image.slot < 0 || !UIL::s_treePack) && image.texture != nullptr)
            return image.texture;
    }
    // Reached by a null blend item, an out-of-range image index, or a packed image.
    return UIL::s_atlasTexture;
}

YOK::Point ProjectToScreen(const YOK::Point& world)
{
    YOK::Point screen;
    ZEK::GameToScreen(world, screen, true);
    return screen;
}

// The anchor of a world-anchored item: the named game object's position, else the game-space position.
YOK::Point AnchorPoint(const RenderSyncData& sync)
{
    // The object's position replaces posGameSpace when a game object is named.
    YOK::Point anchor = sync.posGameSpace;
    if (sync.hasCobj)
        GetUILLink().GetObjectPosition(sync.cobj, anchor);
    return anchor;
}

// The projected anchor of an item without "zoom": orbited by the radius, less the screen offset.
YOK::Point AnchorScreenPoint(const RenderSyncData& sync)
{
    YOK::Point anchor = AnchorPoint(sync);
    if (sync.hasRadius)
    {
        // The camera's heading in degrees, measured by atan2(x, y) from the +y axis, plus the
        // item's angle; with forward (0, 1) and angle 0, a is 0, so the anchor moves radius units
        // down x.
        const double a =
            std::atan2(double(g_ctx.forward.x), double(g_ctx.forward.y)) * 180.0 / M_PI + sync.angle;
        anchor.x -= int(std::lround(std::cos(a * M_PI / 180.0) * sync.radiusGameSpace));
        anchor.y += int(std::lround(std::sin(a * M_PI / 180.0) * sync.radiusGameSpace));
    }
    YOK::Point screen = ProjectToScreen(anchor);
    if (sync.hasOffset)
    {
        // The offset is subtracted, so positive values move the point left and up.
        screen.x -= sync.offsetScreenSpace.x;
        screen.y -= sync.offsetScreenSpace.y;
    }
    return screen;
}

// The game-space divisor of a zoomed item of w x h pixels: 1, or the camera-axis extent over "maxGameSpace".
double ZoomDivisor(const RenderSyncData& sync, int w, int h)
{
    // Without a positive maximum the divisor is 1, which also keeps the division below from
    // dividing by zero.
    if (!sync.hasMax || sync.maxGameSpace <= 0)
        return 1;
    auto length = [](const D3DXVECTOR3& v) {
        return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    };
    // The item's game-space extents are the axis lengths times ten per pixel; e.g. right axis of
    // length 1 and w = 50 gives 500, and with maxGameSpace 250 the divisor is 2; it never drops
    // below 1, so items only shrink.
    const double across = length(g_ctx.right) * std::fabs(w * 10.0);
    const double down = length(g_ctx.up) * std::fabs(h * 10.0);
    return std::max(1.0, std::max(across, down) / sync.maxGameSpace);
}

// The game-space vector of a screen extent of (w, h) pixels along the camera's right and down, whole units.
YOK::Point ZoomVector(int w, int h, double k)
{
    auto along = [&](float r, float u) {
        // Up is subtracted because screen y grows downwards; e.g. right (1, 0, 0), up (0, 0, 1), w
        // = 20, h = 10, k = 1 gives (200, 0, -100).
        return int(std::lround((double(r) * (w * 10.0) - double(u) * (h * 10.0)) / k));
    };
    return {along(g_ctx.right.x, g_ctx.up.x), along(g_ctx.right.y, g_ctx.up.y),
            along(g_ctx.right.z, g_ctx.up.z)};
}

// A w x h box centred on a screen point (integer halves).
YOK::Box Centred(const YOK::Point& screen, int w, int h)
{
    // Odd sizes put the spare pixel right and below: w = 5 gives x from screen.x - 2 to screen.x +
    // 3.
    const int x = screen.x - w / 2, y = screen.y - h / 2;
    return {{x, y, kUnset}, {x + w, y + h, kUnset}};
}

YOK::Point Offset(const YOK::Point& p, const YOK::Point& v)
{
    // The result keeps an unset z when p has none, ignoring v's z.
    return {p.x + v.x, p.y + v.y, p.HasZ() ? p.z + v.z : kUnset};
}

// World anchoring of an image destination.
void AnchorImage(const RenderSyncData& sync, YOK::Box& dst)
{
    // Only the size of the destination survives; its position is replaced by the anchor.
    const int w = dst.max.x - dst.min.x;
    const int h = dst.max.y - dst.min.y;
    if (!sync.zoom)
    {
        const YOK::Point screen = AnchorScreenPoint(sync);
        // With an offset the point is the top-left corner; without one the box is centred on it.
        if (sync.hasOffset)
            dst = {{screen.x, screen.y, kUnset}, {screen.x + w, screen.y + h, kUnset}};
        else
            dst = Centred(screen, w, h);
        return;
    }
    // Zoomed: the box runs between the projections of the anchor and of the anchor moved by the
    // item's game-space extent, so its screen size follows the camera distance.
    const YOK::Point anchor = AnchorPoint(sync);
    const YOK::Point p1 = ProjectToScreen(anchor);
    const YOK::Point p2 = ProjectToScreen(Offset(anchor, ZoomVector(w, h, ZoomDivisor(sync, w, h))));
    dst = {{p1.x, p1.y, kUnset}, {p2.x, p2.y, kUnset}};
    // Without an offset, half the projected size is taken off both corners so the anchor lands in
    // the centre; with one the anchor stays top-left.
    if (!sync.hasOffset)
    {
        const int hw = (p2.x - p1.x) / 2, hh = (p2.y - p1.y) / 2;
        dst.min.x -= hw;
        dst.max.x -= hw;
        dst.min.y -= hh;
        dst.max.y -= hh;
    }
}

// World anchoring of one item of a text; its destination is in pixels from the text's origin.
void AnchorText(const RenderSyncData& sync, YOK::Box& dst)
{
    const int w = dst.max.x - dst.min.x;
    const int h = dst.max.y - dst.min.y;
    if (!sync.zoom)
    {
        // Centred on the (offset) screen point by its own size.
        dst = Centred(AnchorScreenPoint(sync), w, h);
        return;
    }
    // The whole text spans "sizeScreenSpace"; each item is laid out in game space from the anchor.
    const int tw = sync.sizeScreenSpace.x, th = sync.sizeScreenSpace.y;
    // The divisor comes from the whole text's size, so every item of one text shares a scale.
    const double k = ZoomDivisor(sync, tw, th);
    const YOK::Point anchor = AnchorPoint(sync);
    const YOK::Point p1 = ProjectToScreen(anchor);
    const YOK::Point p2 = ProjectToScreen(Offset(anchor, ZoomVector(tw, th, k)));
    // The item's top-left is laid out in game space from the anchor by its pixel offset within the
    // text, and its far corner by its own size.
    const YOK::Point c1 = Offset(anchor, ZoomVector(dst.min.x, dst.min.y, k));
    const YOK::Point c2 = Offset(c1, ZoomVector(w, h, k));
    const YOK::Point s1 = ProjectToScreen(c1), s2 = ProjectToScreen(c2);
    // The shift is half the whole text's projected size, centring the text as a whole rather than
    // each item.
    const int hw = (p2.x - p1.x) / 2, hh = (p2.y - p1.y) / 2;
    dst = {{s1.x - hw, s1.y - hh, kUnset}, {s2.x - hw, s2.y - hh, kUnset}};
}

// A float screen point of the polygon being clipped.
struct Corner
{
    float x, y;
};

// Clips a polygon against one edge of the clip box (Sutherland-Hodgman).
std::vector<Corner> ClipEdge(const std::vector<Corner>& in, int edge, float value)
{
    // Edge 0 keeps x >= value, 1 keeps x <= value, 2 keeps y >= value, 3 keeps y <= value; points
    // on the edge count as inside.
    auto inside = [&](const Corner& c) {
        switch (edge)
        {
        case 0: return c.x >= value;
        case 1: return c.x <= value;
        case 2: return c.y >= value;
        default: return c.y <= value;
        }
    };
    // Only called for one inside and one outside point, so the coordinates in the denominator
    // differ and t is finite.
    auto cross = [&](const Corner& a, const Corner& b) {
        Corner c;
        if (edge < 2)
        {
            const float t = (value - a.x) / (b.x - a.x);
            c = {value, a.y + (b.y - a.y) * t};
        }
        else
        {
            const float t = (value - a.y) / (b.y - a.y);
            c = {a.x + (b.x - a.x) * t, value};
        }
        return c;
    };
    std::vector<Corner> out;
    // Each vertex is paired with its predecessor, wrapping to the last for the first; out-to-in
    // adds the crossing and the vertex, in-to-in the vertex, in-to-out the crossing only; an empty
    // input gives an empty output.
    for (size_t i = 0; i < in.size(); ++i)
    {
        const Corner& cur = in[i];
        const Corner& prev = in[(i + in.size() - 1) % in.size()];
        if (inside(cur))
        {
            if (!inside(prev))
                out.push_back(cross(prev, cur));
            out.push_back(cur);
        }
        else if (inside(prev))
            out.push_back(cross(prev, cur));
    }
    return out;
}

} // namespace

bool UIL::ClipLineByRect(float& ax, float& ay, float& bx, float& by, const YOK::Box& clip)
{
    const float left = float(clip.min.x), right = float(clip.max.x);
    const float top = float(clip.min.y), bottom = float(clip.max.y);
    auto code = [&](float x, float y) {
        int c = 0;
        if (x < left)
            c |= 1;
        else if (x > right)
            c |= 2;
        if (y < top)
            c |= 4;
        else if (y > bottom)
            c |= 8;
        return c;
    };
    int ca = code(ax, ay), cb = code(bx, by);
    // Each pass moves one endpoint onto a boundary; eight passes bound the loop and the final test
    // reports the result if it runs out.
    for (int guard = 0; guard < 8; ++guard)
    {
        if ((ca | cb) == 0)
            return true;
        // Both endpoints beyond the same edge: nothing is visible.
        if ((ca & cb) != 0)
            return false;
        // The outside endpoint is clipped, a first when both are out.
        const int out = ca != 0 ? ca : cb;
        float x = 0, y = 0;
        // Bottom, top, right, left in turn; the denominator is never zero, since equal y (or x)
        // would put both endpoints beyond that edge and be rejected above.
        if (out & 8)
        {
            x = ax + (bx - ax) * (bottom - ay) / (by - ay);
            y = bottom;
        }
        else if (out & 4)
        {
            x = ax + (bx - ax) * (top - ay) / (by - ay);
            y = top;
        }
        else if (out & 2)
        {
            y = ay + (by - ay) * (right - ax) / (bx - ax);
            x = right;
        }
        else
        {
            y = ay + (by - ay) * (left - ax) / (bx - ax);
            x = left;
        }
        if (out == ca)
        {
            ax = x;
            ay = y;
            ca = code(ax, ay);
        }
        else
        {
            bx = x;
            by = y;
            cb = code(bx, by);
        }
    }
    return (ca | cb) == 0;
}

// Fills the second texture's coordinate rectangle, its rotation in radians and its aspect for one
// blend item, using the atlas texel size given by the caller for packed images.
void UIL::GetSecondTextureUV(const BlendItem* blend, float& uMin, float& vMin, float& uMax, float& vMax,
                             float& angle, float& aspect, float atlasTexelU, float atlasTexelV)
{
    // Set first so the no-blend path reports no rotation.
    angle = 0;
    if (blend == nullptr)
    {
        NoSecondTexture(uMin, vMin, uMax, vMax, aspect);
        return;
    }
    // The box in the texture's (or the image's) pixels, its scale and, for an atlas image, its place there.
    YOK::Box box = blend->src;
    // A source box with equal corners means the whole image or texture.
    const bool whole = box.min.SameXY(box.max);
    YOK::Point offset(0, 0);
    float su = 0, sv = 0;
    aspect = 1;
    // A raw texture without id is mapped 0..1 as a whole, with scale 1 and its own width over
    // height as aspect; no frame adjustment applies to it.
    if (blend->kind == 1 && blend->textureId == -1)
    {
        box = {{0, 0, kUnset}, {1, 1, kUnset}};
        su = sv = 1;
        const YOK::Point size = TextureSize(blend->texture);
        if (size.y > 0)
            aspect = float(size.x) / float(size.y);
    }
    else
    {
        // Sizes come from the texture manager or the image record; an out-of-range image index
        // leaves 0 by 0.
        YOK::Point size(0, 0);
        if (blend->kind == 1)
            size = GetUILLink().GetTextureSize(blend->textureId);
        else if (blend->index < s_imageDescs.size())
            size = {s_imageDescs[blend->index].width, s_imageDescs[blend->index].height};
        if (whole)
            box = {{0, 0, kUnset}, {size.x, size.y, kUnset}};
        // GetTextureFrame receives the pixel box and texture size and may change the box before it
        // is scaled.
        GetTextureFrame(*blend, size.x, size.y, box);
        const bool inAtlas = blend->kind == 0 && blend->index < s_imageDescs.size() &&
                             s_imageDescs[blend->index].slot >= 0 && s_treePack;
        // A packed image is addressed in atlas pixels: its slot position is added and the scale is
        // one atlas texel; at 2048 by 1024, su = 1/2048, sv = 1/1024 and aspect 2.
        if (inAtlas)
        {
            offset = s_treePack->GetPos(uint64_t(s_imageDescs[blend->index].slot));
            su = atlasTexelU;
            sv = atlasTexelV;
            aspect = atlasTexelU > 0 ? atlasTexelV / atlasTexelU : 1.0f;
        }
        else
        {
            // Zero sizes give zero scale, so all coordinates become 0 instead of dividing by zero.
            su = size.x > 0 ? 1.0f / float(size.x) : 0.0f;
            sv = size.y > 0 ? 1.0f / float(size.y) : 0.0f;
            aspect = size.y > 0 ? float(size.x) / float(size.y) : 1.0f;
        }
    }
    float degrees = blend->angle;
    // Box and angle both go through the blend item's transition before they are turned into
    // coordinates.
    InterpolateTransition(box, degrees, blend->transition);
    uMin = float(offset.x + box.min.x) * su;
    uMax = float(offset.x + box.max.x) * su;
    vMin = float(offset.y + box.min.y) * sv;
    vMax = float(offset.y + box.max.y) * sv;
    // Degrees to radians: 90 gives pi / 2.
    angle = degrees / 360.0f * 2.0f * float(M_PI);
}

// Emits one textured quad as four vertices in the order top-left, top-right, bottom-left,
// bottom-right, records its start and count 4 in the cluster, and returns false with no vertices
// when the destination lies outside the clip.
bool UIL::EmitTextureClusterVertices(Cluster& cluster, const BlendItem* blend, std::vector<Vertex>& out,
                                     const Vertex& prototype)
{
    YOK::Box box = cluster.src;
    // A cluster that carries its item index lets that item's frame narrow the source box.
    if (cluster.item >= 0 && size_t(cluster.item) < s_items.size())
        GetTextureFrame(s_items[size_t(cluster.item)], cluster.textureSize.x, cluster.textureSize.y, box);
    // Pixel to texture coordinates; a zero size makes the coordinates 0.
    const float su = cluster.textureSize.x > 0 ? 1.0f / float(cluster.textureSize.x) : 0.0f;
    const float sv = cluster.textureSize.y > 0 ? 1.0f / float(cluster.textureSize.y) : 0.0f;
    float u1 = float(box.min.x) * su, u2 = float(box.max.x) * su;
    float v1 = float(box.min.y) * sv, v2 = float(box.max.y) * sv;
    float s1, t1, s2, t2, rotation, aspect;
    GetSecondTextureUV(blend, s1, t1, s2, t2, rotation, aspect, g_ctx.texelU, g_ctx.texelV);

    float x1 = float(cluster.dst.min.x), x2 = float(cluster.dst.max.x);
    float y1 = float(cluster.dst.min.y), y2 = float(cluster.dst.max.y);
    const float cx1 = float(cluster.clip.min.x), cx2 = float(cluster.clip.max.x);
    const float cy1 = float(cluster.clip.min.y), cy2 = float(cluster.clip.max.y);
    // A destination that only touches the clip edge counts as outside.
    if (x2 <= cx1 || x1 >= cx2 || y2 <= cy1 || y1 >= cy2)
        return false;
    // Clamps one screen interval to the clip and moves both coordinate pairs by the same fractions
    // so the image is cut, not squeezed; e.g. 0..100 clipped to 50..200 with u 0..1 gives 50..100
    // and u 0.5..1. An empty or inverted interval is left alone.
    auto clipAxis = [](float& lo, float& hi, float clipLo, float clipHi, float& a1, float& a2, float& b1,
                       float& b2) {
        const float size = hi - lo;
        if (size <= 0)
            return;
        float newLo = lo, newHi = hi;
        if (lo < clipLo)
            newLo = clipLo;
        if (hi > clipHi)
            newHi = clipHi;
        const float t1 = (newLo - lo) / size, t2 = (newHi - lo) / size;
        const float na1 = a1 + (a2 - a1) * t1, na2 = a1 + (a2 - a1) * t2;
        const float nb1 = b1 + (b2 - b1) * t1, nb2 = b1 + (b2 - b1) * t2;
        a1 = na1;
        a2 = na2;
        b1 = nb1;
        b2 = nb2;
        lo = newLo;
        hi = newHi;
    };
    clipAxis(x1, x2, cx1, cx2, u1, u2, s1, s2);
    clipAxis(y1, y2, cy1, cy2, v1, v2, t1, t2);

    // The start is the vertex count before the push, i.e. this quad's first index.
    cluster.start = out.size();
    const float xs[4] = {x1, x2, x1, x2};
    const float ys[4] = {y1, y1, y2, y2};
    const float us[4] = {u1, u2, u1, u2};
    const float vs[4] = {v1, v1, v2, v2};
    const float ss[4] = {s1, s2, s1, s2};
    const float ts[4] = {t1, t1, t2, t2};
    // Rotation happens after clipping, about the cluster's centre, so clipping works on the
    // unrotated box; the angle is truncated to an integer for SinCos and the rotated offsets are
    // truncated to whole pixels.
    float sine = 0, cosine = 1;
    if (cluster.angle != 0)
        YOK::SinCos(int(cluster.angle), sine, cosine);
    for (int i = 0; i < 4; ++i)
    {
        Vertex v = prototype;
        float px = xs[i], py = ys[i];
        if (cluster.angle != 0)
        {
            const float dx = px - float(cluster.center.x), dy = py - float(cluster.center.y);
            px = float(cluster.center.x + int(cosine * dx - sine * dy));
            py = float(cluster.center.y + int(sine * dx + cosine * dy));
        }
        SetPosition(v, px, py);
        v.u = us[i];
        v.v = vs[i];
        v.u2 = ss[i];
        v.v2 = ts[i];
        // The second texture's rotation and aspect are the same on all four corners.
        v.rotation = rotation;
        v.aspect = aspect;
        out.push_back(v);
    }
    cluster.count = 4;
    return true;
}

// Rebuilds the clusters and the vertex list from the queued items under s_csUil, then uploads the
// vertices and drops clusters that would read past what was uploaded.
void UIL::BuildVertexes()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    UILLink& link = GetUILLink();
    // Nothing is rebuilt unless items changed, except in architect mode, which rebuilds every
    // call.
    if (!s_itemsDirty && !link.IsArchitectMode())
        return;
    s_clusters.clear();
    std::vector<Vertex> vertices;
    vertices.reserve(1024);
    int width = 0, height = 0;
    RenderDevice::GetRenderTargetDims(0, width, height);
    g_ctx = {};
    g_ctx.scaleX = width > 0 ? 2.0f / float(width) : 0.0f;
    g_ctx.scaleY = height > 0 ? 2.0f / float(height) : 0.0f;
    g_ctx.texelU = 1.0f / float(s_uiTextureWidth);
    g_ctx.texelV = 1.0f / float(s_uiTextureHeight);
    g_ctx.aspect = float(s_uiTextureWidth) / float(s_uiTextureHeight);
    // The white 4x4 image is used only when it exists and is packed in the atlas.
    if (s_idxWhite4x4 >= 0 && size_t(s_idxWhite4x4) < s_imageDescs.size() && s_treePack &&
        s_imageDescs[size_t(s_idxWhite4x4)].slot >= 0)
    {
        const ImageDesc& white = s_imageDescs[size_t(s_idxWhite4x4)];
        const YOK::Point pos = s_treePack->GetPos(uint64_t(white.slot));
        g_ctx.hasWhite = true;
        // The inner texels of the white image: at slot (100, 40) its 4x4 area gives u from texel
        // 101 to 103 and v from 41 to 43.
        g_ctx.whiteU1 = float(pos.x + 1) * g_ctx.texelU;
        g_ctx.whiteV1 = float(pos.y + 1) * g_ctx.texelV;
        g_ctx.whiteU2 = float(pos.x + white.width - 1) * g_ctx.texelU;
        g_ctx.whiteV2 = float(pos.y + white.height - 1) * g_ctx.texelV;
    }
    // Without a camera the axes stay zero.
    if (const Camera* camera = RenderDevice::GetCamera())
        camera->GetAxes(g_ctx.right, g_ctx.up, g_ctx.forward);

    // The solid batch of the previous item, closed before the next item.
    int64_t batchStart = -1;
    // Set once any line joins the batch, making the whole batch a line cluster.
    bool batchLines = false;
    // Emits one triangle or line cluster over the solid vertices pushed since batchStart; an open
    // batch with no vertices makes no cluster.
    auto closeBatch = [&]() {
        if (batchStart >= 0 && vertices.size() > size_t(batchStart))
        {
            Cluster cluster;
            cluster.kind = batchLines ? Cluster::KindLines : Cluster::KindTriangles;
            cluster.start = uint64_t(batchStart);
            cluster.count = vertices.size() - size_t(batchStart);
            s_clusters.push_back(cluster);
        }
        batchStart = -1;
        batchLines = false;
    };
    // Starts a batch at the current vertex count only when none is open.
    auto openBatch = [&](bool lines) {
        if (batchStart < 0)
            batchStart = int64_t(vertices.size());
        batchLines = batchLines || lines;
    };

    // Items are drawn in queue order, and clusters follow that order.
    for (size_t index = 0; index < s_items.size(); ++index)
    {
        Item& item = s_items[index];
        YOK::Box dst = item.dst;
        YOK::Box clip = item.clip;
        uint32_t color = item.color;
        uint8_t desat = item.desaturation;
        float angle = item.angle;
        YOK::Point offset(0, 0);
        bool useOffset = false;
        // An out-of-range animation index counts as no animation.
        const AnimateParams* anim = item.animation >= 0 && size_t(item.animation) < s_animParams.size()
                                        ? &s_animParams[size_t(item.animation)]
                                        : nullptr;
        // An item whose animation has an active frame other than its current frame is skipped
        // entirely, transition included.
        if (anim != nullptr && anim->activeFrame != -1 && anim->activeFrame != anim->frame)
            continue;
        // The transition rewrites the local copies of destination, clip, colour, desaturation and
        // angle, and yields a rotation centre.
        if (item.transition != nullptr)
        {
            TransitionParams* transition = item.transition;
            InterpolateTransition(dst, clip, color, desat, angle, offset, transition);
            useOffset = (transition->flags & TransitionParams::FlagRotCentre) != 0;
            // A finished transition is detached from the item; this build still uses its last
            // interpolated values.
            if (transition->flags & TransitionParams::FlagFinished)
                item.transition = nullptr;
        }
        // Closing here means each solid batch holds one item's vertices and never spans two items.
        closeBatch();
        // Built after interpolation, so vertices carry the transition's colour and desaturation.
        const Vertex proto = Prototype(color, desat);

        // Builds a quad or movie cluster from the item's current, possibly interpolated and
        // anchored, values and keeps it only when it produced vertices.
        auto textured = [&](int kind, void* texture, YOK::Point textureSize, YOK::Box src) {
            Cluster cluster;
            cluster.kind = kind;
            cluster.dst = dst;
            cluster.clip = clip;
            cluster.color = color;
            cluster.desaturation = desat;
            cluster.angle = angle;
            // The rotation centre is the transition's centre when it has one, else the integer
            // centre of the destination.
            if (angle != 0)
                cluster.center = useOffset ? offset
                                           : YOK::Point((dst.min.x + dst.max.x) / 2, (dst.min.y + dst.max.y) / 2);
            const BlendItem* blend = item.blendItem >= 0 && size_t(item.blendItem) < s_blendItems.size()
                                         ? &s_blendItems[size_t(item.blendItem)]
                                         : nullptr;
            // The item index and second texture are recorded only for items with a blend item or
            // animation; an out-of-range blend index still gets SecondTexture(nullptr), the atlas.
            if (item.blendItem >= 0 || item.animation >= 0)
            {
                cluster.item = int64_t(index);
                cluster.texture2 = SecondTexture(blend);
            }
            cluster.texture = texture;
            cluster.textureSize = textureSize;
            // Equal source corners mean the whole texture.
            cluster.src = src.min.SameXY(src.max) ? YOK::Box{{0, 0, kUnset}, {textureSize.x, textureSize.y, kUnset}}
                                                  : src;
            if (EmitTextureClusterVertices(cluster, blend, vertices, proto))
                s_clusters.push_back(cluster);
        };

        switch (item.kind)
        {
        case Item::KindImage:
        {
            // An out-of-range image index draws nothing.
            if (item.index >= s_imageDescs.size())
                break;
            if (item.sync.valid)
                AnchorImage(item.sync, dst);
            const ImageDesc& image = s_imageDescs[item.index];
            // A packed image's source box is shifted by its slot position into atlas pixels;
            // otherwise its own texture is used, and with neither nothing is drawn.
            if (image.slot >= 0 && s_treePack)
            {
                const YOK::Point pos = s_treePack->GetPos(uint64_t(image.slot));
                YOK::Box src = item.src;
                src.min.x += pos.x;
                src.max.x += pos.x;
                src.min.y += pos.y;
                src.max.y += pos.y;
                textured(Cluster::KindQuad, s_atlasTexture, {s_uiTextureWidth, s_uiTextureHeight}, src);
            }
            else if (image.texture != nullptr)
                textured(Cluster::KindQuad, image.texture, {image.width, image.height}, item.src);
            break;
        }
        case Item::KindText:
        {
            if (item.index >= s_textDescs.size())
                break;
            if (item.sync.valid)
                AnchorText(item.sync, dst);
            const TextDesc& text = s_textDescs[item.index];
            // A text packed in the atlas is drawn as one quad per packed strip, side by side.
            if (!text.rects.empty() && s_treePack)
            {
                // Each bordered strip draws its glyph columns from the current x, scaled to the destination
                // by its width over the text's advance; the overhang past the advance is drawn as well.
                const YOK::Box whole = dst;
                const int span = whole.max.x - whole.min.x;
                int x = whole.min.x;
                for (uint64_t node : text.rects)
                {
                    const YOK::Box rect = s_treePack->GetRect(node);
                    // Each strip has a one-pixel border on every side, which its source box skips.
                    const int strip = rect.max.x - rect.min.x - 2;
                    // Strips are scaled by the destination span over the text's advance: strip 30,
                    // span 200, advance 100 gives 60 pixels; a zero span or advance keeps the
                    // strip's pixel width.
                    const int w = span > 0 && text.advance > 0 ? int(int64_t(strip) * span / text.advance) : strip;
                    dst = whole;
                    dst.min.x = x;
                    dst.max.x = x + w;
                    const YOK::Box src{{rect.min.x + 1, rect.min.y + 1, kUnset},
                                       {rect.min.x + 1 + strip, rect.min.y + 1 + text.height, kUnset}};
                    textured(Cluster::KindQuad, s_atlasTexture, {s_uiTextureWidth, s_uiTextureHeight}, src);
                    x += w;
                }
                // Restores the text's whole destination after the strips changed it.
                dst = whole;
            }
            else if (text.texture != nullptr)
                textured(Cluster::KindQuad, text.texture, {text.width, text.height},
                         {{0, 0, kUnset}, {text.width, text.height, kUnset}});
            break;
        }
        case Item::KindMovie:
        {
            // A closed movie is closed here and draws nothing; one without textures gets them first.
            BinkWrapper* movie = item.movie;
            if (movie == nullptr || movie->Done() || !movie->Init())
                break;
            angle = 0; // movies are not rotated
            // The movie object itself is passed as the texture, with the movie's texture size.
            textured(Cluster::KindMovie, movie, movie->GetTextureSize(), item.src);
            break;
        }
        case Item::KindTexture:
        {
            // A texture-manager id gives its texture and size; without an id the raw pointer and
            // its own level-0 size are used.
            IDirect3DTexture9* texture = item.textureId == -1 ? item.texture : link.GetTexturePtr(item.textureId);
            const YOK::Point size =
                item.textureId == -1 ? TextureSize(item.texture) : link.GetTextureSize(item.textureId);
            // A missing texture draws nothing.
            if (texture != nullptr)
                textured(Cluster::KindQuad, texture, size, item.src);
            break;
        }
        case Item::KindSolidRect:
        {
            // Rectangles outside the clip, touching its edge, or with zero or negative size draw
            // nothing.
            float x1 = float(dst.min.x), x2 = float(dst.max.x), y1 = float(dst.min.y), y2 = float(dst.max.y);
            if (x2 <= float(clip.min.x) || x1 >= float(clip.max.x) || y2 <= float(clip.min.y) ||
                y1 >= float(clip.max.y) || x2 <= x1 || y2 <= y1)
                break;
            float s1, t1, s2, t2, aspect;
            NoSecondTexture(s1, t1, s2, t2, aspect);
            aspect = g_ctx.aspect;
            // Clips the interval and only the second coordinates; size is positive because of the
            // check above.
            auto clipAxis = [](float& lo, float& hi, float clipLo, float clipHi, float& a1, float& a2) {
                const float size = hi - lo;
                const float nlo = std::max(lo, clipLo), nhi = std::min(hi, clipHi);
                const float na1 = a1 + (a2 - a1) * (nlo - lo) / size, na2 = a1 + (a2 - a1) * (nhi - lo) / size;
                a1 = na1;
                a2 = na2;
                lo = nlo;
                hi = nhi;
            };
            clipAxis(x1, x2, float(clip.min.x), float(clip.max.x), s1, s2);
            clipAxis(y1, y2, float(clip.min.y), float(clip.max.y), t1, t2);
            openBatch(false);
            // Two triangles: bottom-left, top-right, bottom-right, then bottom-left, top-right,
            // top-left; the first coordinates stay on one atlas texel.
            const float px[6] = {x1, x2, x2, x1, x2, x1};
            const float py[6] = {y2, y1, y2, y2, y1, y1};
            const float ps[6] = {s1, s2, s2, s1, s2, s1};
            const float pt[6] = {t2, t1, t2, t2, t1, t1};
            for (int i = 0; i < 6; ++i)
            {
                Vertex v = proto;
                SetPosition(v, px[i], py[i]);
                v.u = g_ctx.texelU;
                v.v = g_ctx.texelV;
                v.u2 = ps[i];
                v.v2 = pt[i];
                v.rotation = 0;
                v.aspect = aspect;
                vertices.push_back(v);
            }
            break;
        }
        case Item::KindTriangle:
        {
            // The three corners are the destination's two corners and the source's minimum corner.
            std::vector<Corner> poly = {{float(dst.min.x), float(dst.min.y)},
                                        {float(dst.max.x), float(dst.max.y)},
                                        {float(item.src.min.x), float(item.src.min.y)}};
            // Clipping against the four edges in turn can leave a convex polygon with more
            // corners, or none.
            poly = ClipEdge(poly, 0, float(clip.min.x));
            poly = ClipEdge(poly, 1, float(clip.max.x));
            poly = ClipEdge(poly, 2, float(clip.min.y));
            poly = ClipEdge(poly, 3, float(clip.max.y));
            if (poly.size() < 3)
                break;
            openBatch(false);
            // Fans from the first corner: n corners give n - 2 triangles, e.g. 5 corners give 9
            // vertices.
            for (size_t i = 1; i + 1 < poly.size(); ++i)
                for (const Corner& c : {poly[0], poly[i], poly[i + 1]})
                    vertices.push_back(SolidVertex(proto, c.x, c.y));
            break;
        }
        case Item::KindLine:
        case Item::KindDottedLine:
        {
            // The line runs from the destination's minimum corner to its maximum corner.
            float ax = float(dst.min.x), ay = float(dst.min.y), bx = float(dst.max.x), by = float(dst.max.y);
            if (!ClipLineByRect(ax, ay, bx, by, clip))
                break;
            if (item.kind == Item::KindLine)
            {
                // A plain line adds two vertices and turns the batch into a line cluster.
                openBatch(true);
                vertices.push_back(SolidVertex(proto, ax, ay));
                vertices.push_back(SolidVertex(proto, bx, by));
                break;
            }
            const float length = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
            // A zero-length dotted line draws nothing, which also keeps the division below from
            // dividing by zero.
            if (length <= 0)
                break;
            const float dx = (bx - ax) / length, dy = (by - ay) / length;
            float walked = 0;
            // A copy with colour 0, used as the third corner of each dot triangle.
            Vertex clear = proto;
            clear.color = 0;
            openBatch(false);
            // The step cap bounds the loop whatever the length.
            for (int step = 0; walked < length && step < 100000; ++step)
            {
                // Steps are 2.5 pixels, or the rest when it lies between 1.5 and 2.5; a rest under
                // 1.5 gives a step of 1.5 minus the rest. Length 6 walks 2.5, 5.0, 5.5, 6.5.
                float stride = std::min(2.5f, length - walked);
                if (stride < 1.5f)
                    stride = 1.5f - stride;
                walked += stride;
                // Odd steps are gaps; dots sit at the position reached after each even step, so
                // the first dot is 2.5 pixels in.
                if (step % 2 != 0)
                    continue;
                const float px = ax + dx * walked, py = ay + dy * walked;
                // a and b are opposite corners of a 3 by 3 square; both triangles share the a–b
                // diagonal and take a transparent third corner, six vertices per dot.
                const Corner a{px - 1.5f, py + 1.5f}, b{px + 1.5f, py - 1.5f};
                vertices.push_back(SolidVertex(proto, a.x, a.y));
                vertices.push_back(SolidVertex(proto, b.x, b.y));
                vertices.push_back(SolidVertex(clear, b.x, a.y));
                vertices.push_back(SolidVertex(proto, a.x, a.y));
                vertices.push_back(SolidVertex(proto, b.x, b.y));
                vertices.push_back(SolidVertex(clear, a.x, b.y));
            }
            break;
        }
        case Item::KindMinimap:
        {
            // A minimap cluster has no vertices (count 0) and takes its mask texture id from the
            // item's texture id.
            Cluster cluster;
            cluster.kind = Cluster::KindMinimap;
            cluster.dst = dst;
            cluster.clip = clip;
            cluster.maskId = item.textureId;
            cluster.angle = angle;
            s_clusters.push_back(cluster);
            break;
        }
        default:
            // Unknown kinds are skipped.
            break;
        }
    }
    // Cleared before the upload, so a partial or failed upload does not trigger a rebuild.
    s_itemsDirty = false;
    // Closes the last item's batch, which no following item closes.
    closeBatch();

    // Upload; growth adds headroom.
    const uint64_t count = vertices.size();
    // Capacity is 0 without a buffer.
    const uint64_t capacity = s_vertexBuffer.GetBuffer() != nullptr ? s_vertexBuffer.GetCount() : 0;
    // The buffer is recreated when too small and there is no buffer yet, the developer flag is
    // set, or qv.UIL_DoGrow is nonzero; otherwise it keeps its size and only a prefix is uploaded.
    if (count > capacity &&
        (s_vertexBuffer.GetBuffer() == nullptr || link.IsDeveloper() || int(UILVars::DoGrow) != 0))
    {
        s_vertexBuffer.Free();
        // New size is at least qv.UIL_NumVertices (negative counts as 0) and at least 1024 more
        // than needed: 3000 vertices with the default 1024 gives 4024.
        const uint64_t wanted = std::max<uint64_t>(uint64_t(std::max(0, int(UILVars::NumVertices))), count + 1024);
        GetEngineLink().CreateVertexBuffer(s_vertexBuffer, int(wanted), int(sizeof(Vertex)),
                                           D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__,
                                           __LINE__);
    }
    // Reset first, so a failed lock leaves no vertices counted as uploaded.
    s_uploadedVertices = 0;
    const uint64_t room = s_vertexBuffer.GetBuffer() != nullptr ? s_vertexBuffer.GetCount() : 0;
    // At most what the buffer holds is uploaded.
    const uint64_t upload = std::min(count, room);
    if (upload > 0)
        if (void* at = s_vertexBuffer.Lock(0, unsigned(upload), LockDiscard))
        {
            std::memcpy(at, vertices.data(), size_t(upload) * sizeof(Vertex));
            s_vertexBuffer.Unlock();
            s_uploadedVertices = upload;
        }
    // Clusters never read past the uploaded vertices.
    std::erase_if(s_clusters, [](const Cluster& cluster) {
        // Vertexless clusters such as the minimap stay; any cluster reaching past the uploaded
        // vertices is dropped, which removes all drawn clusters when nothing was uploaded.
        return cluster.count != 0 && cluster.start + cluster.count > s_uploadedVertices;
    });
    // The CPU copy keeps every built vertex, including any that did not fit the buffer.
    s_vertices = std::move(vertices);
}

} // namespace QV

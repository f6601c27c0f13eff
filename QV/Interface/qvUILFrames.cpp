/*
 * Draws nine-slice frames and grid-tiled images from the interface's images, keeps the
 * second-texture state that later blend items read, caches per-texture centre rectangles, and
 * wraps the font, text and clip setters. Every entry point except DrawMinimap(box, angle) and
 * GetSafeArea holds s_csUil. DrawFrame and DrawFrameTS measure the image, point the second-texture
 * mapping at the frame through MapForFrame, emit pieces by image index and end with
 * SecondTextureOff. SetSecondTexture stores the name, source, stretch, clamp, angle and animation;
 * InsertSecondItem then turns the current mapping into a blend item. Centre rectangles come from
 * files until SetCenterRectanglesLoaded, and ResetCenterRectangles clears both the cache and that
 * flag.
 */
#include "qvUILFrames.h"

#include "qvUIL.h"
#include "qvUILLink.h"

#include "crTerminal.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

namespace QV
{

// -1 means no minimap mask texture.
int32_t UIL::s_minimapMaskTex = -1;
std::string UIL::s_secTexName;
YOK::Box UIL::s_secTexSrc;
bool UIL::s_secTexStretch = true;
bool UIL::s_secTexClamp = true;
float UIL::s_secTexAngle = 0;
// -1 means the second texture has no animation.
int64_t UIL::s_secTexAnim = -1;
// Null means no mapping, and InsertSecondItem then takes the source box as given; MapForFrame sets
// it to DefaultMap and SetSecondTexture(nullptr) clears it.
YOK::Box (*UIL::s_mapFunc)(const YOK::Box&, const YOK::Point&, const YOK::Point&) = nullptr;

namespace
{

// Marks an unset z; Invalid skips the z check when min.z carries it.
constexpr int32_t U = YOK::kUnsetZ;

// Builds a flat box from two corners with z unset on both.
YOK::Box B(int x1, int y1, int x2, int y2)
{
    return {{x1, y1, U}, {x2, y2, U}};
}

// Only inverted boxes count as invalid, so a zero-width or zero-height box passes.
bool Invalid(const YOK::Box& box)
{
    return box.max.x < box.min.x || box.max.y < box.min.y || (box.min.z != U && box.max.z < box.min.z);
}

struct CenterRects
{
    std::unordered_map<std::string, YOK::Box> boxes{193};
    // Once set, a name missing from the cache is not looked up on disk.
    bool loaded = false;
};

CenterRects& Centers()
{
    static CenterRects rects;
    return rects;
}

// The image's index and size, or false when it is unknown or empty.
bool ImageSize(const char* image, uint64_t& index, int& w, int& h)
{
    // Returns false for a null or empty name. Index, w and h are written even when false is
    // returned, so callers must check the result first.
    if (image == nullptr || *image == 0)
        return false;
    const YOK::Box size = UIL::MeasureImage(image);
    w = size.max.x - size.min.x;
    h = size.max.y - size.min.y;
    const int64_t found = UIL::FindImageIdx(image);
    index = uint64_t(found);
    return !Invalid(size) && w > 0 && h > 0 && found >= 0;
}

void MapForFrame(int imageW, int imageH, const YOK::Box& dst)
{
    // With stretch on, the mapping runs from the whole image size, otherwise from the frame's own
    // size, clamped at 0; for example a destination running from x 10 to 110 gives a width of 100.
    UIL::s_mapFunc = &UIL::DefaultMap;
    if (UIL::s_secTexStretch)
        UIL::s_mapSrcSize = {imageW, imageH};
    else
        UIL::s_mapSrcSize = {std::max(0, dst.max.x - dst.min.x), std::max(0, dst.max.y - dst.min.y)};
}

// By index: a draw by name would switch the second texture off after the first piece.
void Piece(uint64_t image, const YOK::Box& dst, const YOK::Box& src)
{
    // Each piece uses the current colour and desaturation with no rotation.
    UIL::DrawImage(image, dst, src, UIL::s_currentColor, UIL::s_currentDesaturation, 0, nullptr, RenderSyncData{});
}

// Aspect of a tile of w x h, or a huge distance when a side is 0.
double AspectError(double w, double h, double target)
{
    // For example a 30 by 20 tile against a target of 1.5 gives 0.
    return h <= 0 || w <= 0 ? 1e300 : std::fabs(w / h - target);
}

} // namespace

// Nine-slice draw: the four corners keep their size, and the four edges and the centre are either
// stretched once or tiled at the centre's size. An invalid centre makes the whole image the
// centre, so all borders are 0.
void UIL::DrawFrame(const char* image, const YOK::Box& dst, const YOK::Box& centre, bool stretch, bool hollow)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    int W = 0, H = 0;
    uint64_t index = 0;
    if (!ImageSize(image, index, W, H))
        return;
    MapForFrame(W, H, dst);
    const YOK::Box C = Invalid(centre) ? B(0, 0, W, H) : centre;
    // For example W = H = 32 with centre (8,8)-(24,24) gives borders of 8, and a destination of
    // (0,0)-(100,50) gives the inner box (8,8)-(92,42).
    const int L = C.min.x, T = C.min.y, R = std::max(0, W - C.max.x), Bm = std::max(0, H - C.max.y);
    const int x1 = dst.min.x, y1 = dst.min.y, x2 = dst.max.x, y2 = dst.max.y;
    const int ix1 = x1 + L, iy1 = y1 + T, ix2 = x2 - R, iy2 = y2 - Bm;

    // A corner is skipped only when both its sides are 0; a corner with one zero side is still
    // drawn.
    auto corner = [&](int w, int h, const YOK::Box& d, const YOK::Box& s) {
        if (w != 0 || h != 0)
            Piece(index, d, s);
    };
    corner(L, T, B(x1, y1, ix1, iy1), B(0, 0, L, T));
    corner(R, T, B(ix2, y1, x2, iy1), B(C.max.x, 0, W, T));
    corner(L, Bm, B(x1, iy2, ix1, y2), B(0, C.max.y, L, H));
    corner(R, Bm, B(ix2, iy2, x2, y2), B(C.max.x, C.max.y, W, H));

    const int cw = C.max.x - C.min.x, ch = C.max.y - C.min.y;
    // Stretch mode draws the centre and each edge as a single scaled piece; hollow leaves the
    // centre out.
    if (stretch)
    {
        if (!hollow)
            Piece(index, B(ix1, iy1, ix2, iy2), C);
        Piece(index, B(ix1, y1, ix2, iy1), B(C.min.x, 0, C.max.x, T));
        Piece(index, B(ix1, iy2, ix2, y2), B(C.min.x, C.max.y, C.max.x, H));
        Piece(index, B(x1, iy1, ix1, iy2), B(0, C.min.y, L, C.max.y));
        Piece(index, B(ix2, iy1, x2, iy2), B(C.max.x, C.min.y, W, C.max.y));
    }
    else if (cw > 0 && ch > 0)
    {
        if (!hollow)
            for (int y = iy1; y < iy2; y += ch)
                for (int x = ix1; x < ix2; x += cw)
                {
                    // The last tile is cut short and takes the matching left or top part of the
                    // centre; for example an inner width of 84 with cw 16 gives five full tiles
                    // and one of 4 pixels.
                    const int w = std::min(cw, ix2 - x), h = std::min(ch, iy2 - y);
                    Piece(index, B(x, y, x + w, y + h), B(C.min.x, C.min.y, C.min.x + w, C.min.y + h));
                }
        // The side edges repeat in steps of the centre height, and the top and bottom edges below
        // repeat in steps of the centre width.
        for (int y = iy1; y < iy2; y += ch)
        {
            const int h = std::min(ch, iy2 - y);
            if (L > 0)
                Piece(index, B(x1, y, ix1, y + h), B(0, C.min.y, L, C.min.y + h));
            if (R > 0)
                Piece(index, B(ix2, y, x2, y + h), B(C.max.x, C.min.y, W, C.min.y + h));
        }
        for (int x = ix1; x < ix2; x += cw)
        {
            const int w = std::min(cw, ix2 - x);
            if (T > 0)
                Piece(index, B(x, y1, x + w, iy1), B(C.min.x, 0, C.min.x + w, T));
            if (Bm > 0)
                Piece(index, B(x, iy2, x + w, y2), B(C.min.x, C.max.y, C.min.x + w, H));
        }
    }
    // Reached on every path once ImageSize succeeds, so the second texture covers the pieces of
    // this one frame.
    SecondTextureOff();
}

// Fills dst with a rows by columns grid in which each cell shows the whole source box S. Zero for
// both counts chooses them automatically, and zero for one derives it from the other.
void UIL::DrawFrameTS(const char* image, const YOK::Box& dst, const YOK::Box& src, unsigned rows, unsigned columns)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    int W = 0, H = 0;
    uint64_t index = 0;
    if (!ImageSize(image, index, W, H))
        return;
    MapForFrame(W, H, dst);
    // A source that is inverted or has equal corners in x and y falls back to the whole image.
    const YOK::Box S = Invalid(src) || src.min.SameXY(src.max) ? B(0, 0, W, H) : src;
    const double sw = S.max.x - S.min.x, sh = S.max.y - S.min.y;
    const double dw = dst.max.x - dst.min.x, dh = dst.max.y - dst.min.y;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
    {
        SecondTextureOff();
        return;
    }
    const double A = sw / sh;
    // Tries the floor and ceiling of how many source-sized tiles fit across and down, and keeps
    // the candidate whose tile, after rounding its other side, is closest to A; ties keep the
    // earlier candidate because the comparison is strict.
    if (rows == 0 && columns == 0)
    {
        double best = 1e300;
        bool byColumns = true;
        unsigned count = 0;
        auto consider = [&](double n, bool isColumns) {
            if (n < 1)
                return;
            double error;
            if (isColumns)
            {
                const double tw = dw / n, th = tw / A;
                error = std::min(AspectError(tw, std::floor(th), A), AspectError(tw, std::ceil(th), A));
            }
            else
            {
                const double th = dh / n, tw = th * A;
                error = std::min(AspectError(std::floor(tw), th, A), AspectError(std::ceil(tw), th, A));
            }
            if (error < best)
            {
                best = error;
                byColumns = isColumns;
                count = unsigned(n);
            }
        };
        // For example a 32 by 32 source in a 100 by 40 frame: 4 columns give 25 by 25 tiles with
        // error 0, and rows = 1 also scores 0 but loses the tie. The branch below then compares 1
        // row (25 by 40) against 2 rows (25 by 20) and picks 2.
        consider(std::floor(dw / sw), true);
        consider(std::ceil(dw / sw), true);
        consider(std::floor(dh / sh), false);
        consider(std::ceil(dh / sh), false);
        (byColumns ? columns : rows) = count;
    }
    // Only one count is known here, so the other is the floor or ceiling that keeps the cell
    // aspect nearest A.
    if (rows == 0 && columns != 0)
    {
        const double th = dw / columns / A;
        const double down = std::floor(dh / th), up = std::ceil(dh / th);
        const double eDown = down < 1 ? 1e300 : AspectError(dw / columns, dh / down, A);
        const double eUp = up < 1 ? 1e300 : AspectError(dw / columns, dh / up, A);
        rows = unsigned(eUp < eDown ? up : down);
    }
    else if (columns == 0 && rows != 0)
    {
        const double tw = dh / rows * A;
        const double down = std::floor(dw / tw), up = std::ceil(dw / tw);
        const double eDown = down < 1 ? 1e300 : AspectError(dw / down, dh / rows, A);
        const double eUp = up < 1 ? 1e300 : AspectError(dw / up, dh / rows, A);
        columns = unsigned(eUp < eDown ? up : down);
    }
    // The product is taken in 64 bits and capped at 2^20 cells.
    if (rows > 0 && columns > 0 && uint64_t(rows) * columns <= 1u << 20)
    {
        // Cell edges come from integer division of the full size, so cells meet without gaps; for
        // example a width of 100 over 3 columns gives edges at 0, 33, 66 and 100.
        const int64_t w = dst.max.x - dst.min.x, h = dst.max.y - dst.min.y;
        for (unsigned i = 0; i < rows; ++i)
            for (unsigned j = 0; j < columns; ++j)
                Piece(index,
                      B(int(dst.min.x + w * j / columns), int(dst.min.y + h * i / rows),
                        int(dst.min.x + w * (j + 1) / columns), int(dst.min.y + h * (i + 1) / rows)),
                      S);
    }
    SecondTextureOff();
}

// Looks up the real texture name, answers from the cache, and otherwise reads the rectangle from
// that file unless loading is marked done. Failed reads are not cached, so they are retried on
// every call.
YOK::Box UIL::GetCenterRectangle(const char* image)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (image == nullptr || *image == 0)
        return InvalidCenterBox();
    CenterRects& rects = Centers();
    const std::string key = GetUILLink().FindRealTextureName(image);
    if (key.empty())
        return InvalidCenterBox();
    if (auto found = rects.boxes.find(key); found != rects.boxes.end())
        return found->second;
    if (rects.loaded)
        return InvalidCenterBox();
    std::vector<uint8_t> data;
    YOK::Box box;
    if (!LoadFile(key.c_str(), data) || !ReadCenterRectangle(data.data(), data.size(), box))
        return InvalidCenterBox();
    rects.boxes.emplace(key, box);
    return box;
}

void UIL::SetCenterRectanglesLoaded()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    Centers().loaded = true;
}

void UIL::ResetCenterRectangles()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    Centers().boxes.clear();
    Centers().loaded = false;
}

// A null name clears the mapping and the name but keeps the other settings. Names are cut to 271
// characters, and every call that passes an animation inserts a new one.
void UIL::SetSecondTexture(const char* name, const YOK::Box& src, bool stretch, bool clamp, float angle,
                           AnimateParams* anim)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (name == nullptr)
    {
        s_mapFunc = nullptr;
        s_secTexName.clear();
        return;
    }
    s_secTexName.assign(name, std::min<size_t>(std::strlen(name), 271));
    s_secTexSrc = src;
    s_secTexStretch = stretch;
    s_secTexClamp = clamp;
    s_secTexAngle = angle;
    s_secTexAnim = anim != nullptr ? InsertAnimation(*anim) : -1;
}

// Scales each coordinate of dst by to / from per axis in 64 bits, giving 0 when from is 0; for
// example x from 50 to 150 with from 200 and to 100 gives 25 to 75.
YOK::Box UIL::DefaultMap(const YOK::Box& dst, const YOK::Point& from, const YOK::Point& to)
{
    auto scale = [](int v, int t, int f) { return f == 0 ? 0 : int(int64_t(v) * t / f); };
    return B(scale(dst.min.x, to.x, from.x), scale(dst.min.y, to.y, from.y), scale(dst.max.x, to.x, from.x),
             scale(dst.max.y, to.y, from.y));
}

// Returns the new blend item's index, or -1 for an empty name or an unknown image. A known texture
// id goes the texture route (kind 1) when src has equal corners in x and y, is invalid, or a
// transition is active; otherwise the image list is used (kind 0).
int64_t UIL::InsertSecondItem(const char* name, const YOK::Box& src, const YOK::Box& dst, float angle, long anim)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (name == nullptr || *name == 0)
        return -1;
    BlendItem blend;
    YOK::Point size;
    const bool point = src.min.SameXY(src.max);
    const int id = GetUILLink().FindTextureID(name);
    if (id != -1 && (point || Invalid(src) || s_currentTransition != nullptr))
    {
        blend.kind = 1;
        blend.textureId = id;
        size = point ? GetUILLink().GetTextureSize(id) : YOK::Point(src.max.x - src.min.x, src.max.y - src.min.y);
    }
    else
    {
        const int64_t index = FindImageIdx(name);
        if (index < 0)
            return -1;
        blend.kind = 0;
        blend.index = uint64_t(index);
        blend.textureId = -1;
        const ImageDesc& image = s_imageDescs[size_t(index)];
        size = point ? YOK::Point(image.width, image.height)
                     : YOK::Point(src.max.x - src.min.x, src.max.y - src.min.y);
    }
    // Negative sizes from either route are clamped to 0.
    size = {std::max(0, size.x), std::max(0, size.y)};
    // With stretch on, the source comes from mapping dst from s_mapSrcSize onto the texture size,
    // or is src itself when there is no mapping; without stretch it is dst's size placed at the
    // origin.
    if (s_secTexStretch)
        blend.src = s_mapFunc != nullptr ? s_mapFunc(dst, s_mapSrcSize, size) : src;
    else
        blend.src = B(0, 0, dst.max.x - dst.min.x, dst.max.y - dst.min.y);
    blend.angle = angle;
    blend.clamp = s_secTexClamp;
    blend.transition = s_currentTransition;
    blend.animation = anim;
    s_blendItems.push_back(blend);
    return int64_t(s_blendItems.size() - 1);
}

void UIL::DrawMinimap(const YOK::Box& box, float angle)
{
    // Uses the mask last chosen by SetMinimapMask.
    DrawMinimap(box, s_minimapMaskTex, angle);
}

void UIL::SetMinimapMask(const char* texture)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_minimapMaskTex = texture != nullptr && *texture != 0 ? GetUILLink().FindTextureID(texture) : -1;
}

namespace
{
// A null or empty description gives the current default font.
unsigned FontOf(const char* description)
{
    return description != nullptr && *description != 0 ? UIL::GetFontID(description) : UIL::s_currentDefaultFont;
}
} // namespace

void UIL::DrawTextA(const char* text, const YOK::Box& box, const char* font, uint32_t color, uint8_t desat,
                    float angle, YOK::Box* shadowOffset, uint32_t shadowColor, AnimateParams* anim,
                    const RenderSyncData& sync)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // The name is resolved while the lock is held, then the font-id overload does the drawing.
    DrawTextA(text, box, FontOf(font), color, desat, angle, shadowOffset, shadowColor, anim, sync);
}

void UIL::DrawTextExA(const char* text, const YOK::Box& box, const char* font, uint32_t color, ETextDrawMode mode,
                      uint32_t effectColor, int param, YOK::Point direction, uint8_t desat, float angle,
                      AnimateParams* anim)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    DrawTextExA(text, box, FontOf(font), color, mode, effectColor, param, direction, desat, angle, anim);
}

YOK::Box UIL::MeasureText(const char* text, const char* font, unsigned* extra)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    return MeasureText(text, FontOf(font), extra);
}

void UIL::SetClipRect(const YOK::Box& clip)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_currentClip = clip;
    // A max.x of -1 means no clipping: the minimum corner is kept and the maximum corner is pushed
    // to 10000000 on both axes.
    if (clip.max.x == -1)
    {
        s_currentClip.max.x = 10000000;
        s_currentClip.max.y = 10000000;
        s_currentClip.max.z = U;
    }
}

void UIL::SetFont(unsigned id)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_currentDefaultFont = id;
}

void UIL::SetFont(const char* description)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    s_currentDefaultFont = GetFontID(description);
}

std::string UIL::GetFont()
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    return GetFontDescription(s_currentDefaultFont);
}

YOK::Box UIL::GetSafeArea()
{
    return B(YOK::Terminal::GetSafeAreaX(), YOK::Terminal::GetSafeAreaY(), YOK::Terminal::GetSafeAreaWidth(),
             YOK::Terminal::GetSafeAreaHeight());
}

} // namespace QV

/*
 * Caches rendered text runs for the interface atlas. Draw calls measure text with a font face,
 * find or create one record per distinct string, font and effect (FindText), and queue items
 * pointing at it; BuildImagePlacement later has InsertText find tree pack strips or an own
 * texture, and RasterizeText draws the pixels into them. Across atlas rebuilds a text's pixels are
 * copied from the old staging contents when its strips match, and drawn again otherwise. Draw and
 * measure calls take the interface lock; the placement helpers take none and are called by
 * BuildImagePlacement while it holds it.
 */
#include "qvFontFace.h"
#include "qvUIL.h"
#include "reDX9Error.h"
#include "reRenderDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QV
{

// Text records; queued items store indexes into this, and only PlaceTextsAfterRebuild and
// ClearTexts remove entries.
std::vector<UIL::TextDesc> UIL::s_textDescs;
// Key made of the text plus its font and effect suffix, mapped to the record index.
std::unordered_map<std::string, uint64_t> UIL::s_textIndex;
// Records below this index have been placed and drawn; PlaceNewTexts starts from here.
uint64_t UIL::s_placedTexts = 0;
// Set together with s_mapFunc by SetTextMapping.
YOK::Point UIL::s_mapSrcPos{0, 0};
YOK::Point UIL::s_mapSrcSize{0, 0};

namespace
{

// Tree pack ids for text strips are the record index plus this base; all strips of one text share
// that id.
constexpr uint64_t kTextIdBase = 0x4000000000000000ull;

int Width(const YOK::Box& box)
{
    return box.max.x - box.min.x;
}
int Height(const YOK::Box& box)
{
    return box.max.y - box.min.y;
}
// a * b / c in integers, 0 when c is 0.
int Scale(int a, int b, int c)
{
    // The 64-bit product lets a * b exceed int range; Scale(5, 200, 100) gives 10.
    return c == 0 ? 0 : int(int64_t(a) * b / c);
}

// Sets the default mapping from the target box; a box with no width maps the text's own measured
// size instead, so a zero-width box at (10, 20) with text 80x16 maps from (10, 20) with size
// 80x16.
void SetTextMapping(const YOK::Box& box, int wholeWidth, int measuredHeight)
{
    UIL::s_mapFunc = &UIL::DefaultMap;
    UIL::s_mapSrcPos = {box.min.x, box.min.y};
    const int w = Width(box) > 0 ? Width(box) : wholeWidth;
    const int h = Width(box) > 0 ? Height(box) : measuredHeight;
    UIL::s_mapSrcSize = {std::max(0, w), std::max(0, h)};
}

} // namespace

// Cuts a width into pieces of at most limit: width 2500 with limit 1024 gives 1024, 1024 and 452.
// Width 0, or a limit of 0 or less, gives no pieces.
std::vector<int> SplitTextStrips(int width, int limit)
{
    std::vector<int> strips;
    if (limit <= 0)
        return strips;
    for (int left = width; left > 0; left -= limit)
        strips.push_back(std::min(left, limit));
    return strips;
}

// Dilates every non-zero source pixel into a square of radius r, keeping the larger 32-bit value
// at each spot. dst is offset by r, so it must be width + 2r by height + 2r to hold the whole
// result; spots outside it are skipped.
void StampOutline(const uint32_t* src, int width, int height, int r, uint32_t* dst, int dstWidth, int dstHeight)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t v = src[size_t(y) * width + x];
            if (v == 0)
                continue;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                {
                    const int tx = x + r + dx, ty = y + r + dy;
                    if (tx < 0 || ty < 0 || tx >= dstWidth || ty >= dstHeight)
                        continue;
                    uint32_t& out = dst[size_t(ty) * dstWidth + tx];
                    out = std::max(out, v);
                }
        }
}

// Repeats each non-zero source pixel length times along (dx, dy), one step each, and never stamps
// the pixel's own spot. For a negative direction the source is shifted by length, so with dx -1
// and length 3 a pixel at x 0 stamps x 2, 1 and 0.
void StampExtrusion(const uint32_t* src, int width, int height, int length, int dx, int dy, uint32_t* dst,
                    int dstWidth, int dstHeight)
{
    const int ox = dx < 0 ? length : 0, oy = dy < 0 ? length : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t v = src[size_t(y) * width + x];
            if (v == 0)
                continue;
            for (int k = 1; k <= length; ++k)
            {
                const int tx = x + ox + dx * k, ty = y + oy + dy * k;
                if (tx < 0 || ty < 0 || tx >= dstWidth || ty >= dstHeight)
                    continue;
                uint32_t& out = dst[size_t(ty) * dstWidth + tx];
                out = std::max(out, v);
            }
        }
}

// Returns the box from the font face's Measure; extra receives its second output (0 for an unknown
// font), which callers add to the width.
YOK::Box UIL::MeasureText(const char* text, unsigned font, unsigned* extra)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    unsigned ignored = 0;
    unsigned* out = extra != nullptr ? extra : &ignored;
    *out = 0;
    IFontFace* face = GetFontFace(font);
    if (face == nullptr)
        return {{0, 0, YOK::kUnsetZ}, {0, 0, YOK::kUnsetZ}};
    return face->Measure(text != nullptr ? text : "", out);
}

// Returns the record for a text in a font and effect, creating it on first use without pixels or
// atlas space; empty text gives -1. Plain texts are keyed by font only, effect texts by font, a, b
// and mode. Advance is the measured width plus the effect's extent plus 1, and width adds the
// extra: measured 40x12 with an outline of a = b = 2 gives extent 4, advance 45 and height 17.
int64_t UIL::FindText(const std::string& text, unsigned font, ETextDrawMode mode, int a, int b)
{
    if (text.empty())
        return -1;
    // 96 bytes hold five ints with separators; snprintf would truncate anything longer.
    char suffix[96];
    if (mode == ETextDrawMode::Plain)
        std::snprintf(suffix, sizeof(suffix), "_%d", int(font));
    else
        std::snprintf(suffix, sizeof(suffix), "_%d_%d_%d_%d", int(font), a, b, int(mode));
    const std::string key = text + suffix;
    if (auto found = s_textIndex.find(key); found != s_textIndex.end())
        return int64_t(found->second);

    unsigned extra = 0;
    const YOK::Box measured = MeasureText(text.c_str(), font, &extra);
    int extentX = 0, extentY = 0;
    if (mode == ETextDrawMode::Outline)
    {
        extentX = 2 * std::abs(a);
        extentY = 2 * std::abs(b);
    }
    else if (mode == ETextDrawMode::ExtrudedShadow)
    {
        extentX = std::abs(a);
        extentY = std::abs(b);
    }
    TextDesc desc;
    desc.text = text;
    desc.key = key;
    desc.font = font;
    desc.advance = measured.max.x + extentX + 1;
    desc.width = desc.advance + int(extra);
    desc.height = measured.max.y + extentY + 1;
    s_textDescs.push_back(std::move(desc));
    s_textIndex.emplace(key, s_textDescs.size() - 1);
    return int64_t(s_textDescs.size() - 1);
}

// Queues one item for a text record at box.min plus x, advance wide; a box with no height takes
// the text's height. offset moves each corner on its own, and an out-of-range index queues
// nothing.
void UIL::PushText(int64_t index, const YOK::Box& box, int x, int advance, int height, uint32_t color, uint8_t desat,
                   float angle, const YOK::Box* offset, AnimateParams* anim, const RenderSyncData& sync)
{
    if (index < 0 || uint64_t(index) >= s_textDescs.size())
        return;
    Item item;
    item.kind = Item::KindText;
    item.index = uint64_t(index);
    item.dst.min = {box.min.x + x, box.min.y, YOK::kUnsetZ};
    item.dst.max = {item.dst.min.x + advance, box.max.y + (box.min.y == box.max.y ? height : 0), YOK::kUnsetZ};
    if (offset != nullptr)
    {
        item.dst.min.x += offset->min.x;
        item.dst.min.y += offset->min.y;
        item.dst.max.x += offset->max.x;
        item.dst.max.y += offset->max.y;
    }
    item.src = {{0, 0, YOK::kUnsetZ}, {0, 0, YOK::kUnsetZ}};
    item.color = color;
    item.desaturation = desat;
    item.angle = angle;
    item.animation = anim != nullptr ? InsertAnimation(*anim) : -1;
    if (sync.valid)
        item.sync = sync;
    Queue(item);
}

// Draws text as word pieces: unrotated text is split at every space, and each word and the one
// shared space record are queued left to right, each scaled to the box width when the box has one.
// Each piece starts one pixel before the previous one ends, matching the +1 in the advance. A
// shadow copy of each word is queued just before it; spaces get no shadow.
void UIL::DrawTextA(const char* text, const YOK::Box& box, unsigned font, uint32_t color, uint8_t desat, float angle,
                    YOK::Box* shadowOffset, uint32_t shadowColor, AnimateParams* anim, const RenderSyncData& sync)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    // Empty text still turns the second texture off, as the normal end of the method does.
    if (text == nullptr || *text == 0)
        return UIL::SecondTextureOff();
    unsigned extra = 0;
    const YOK::Box measured = MeasureText(text, font, &extra);
    const int measuredWidth = measured.max.x, measuredHeight = measured.max.y;
    const int wholeWidth = measuredWidth + int(extra);
    SetTextMapping(box, wholeWidth, measuredHeight);
    const int boxWidth = Width(box), boxHeight = Height(box);

    YOK::Box scaledOffset;
    const YOK::Box* offset = shadowOffset;
    // Shadow offsets are in font pixels and are scaled like the text: offset 2 with measured width
    // 50 in a 100-wide box becomes 4.
    if (shadowOffset != nullptr && boxWidth != 0)
    {
        scaledOffset = *shadowOffset;
        scaledOffset.min.x = Scale(shadowOffset->min.x, boxWidth, measuredWidth);
        scaledOffset.max.x = Scale(shadowOffset->max.x, boxWidth, measuredWidth);
        scaledOffset.min.y = Scale(shadowOffset->min.y, boxHeight, measuredHeight);
        scaledOffset.max.y = Scale(shadowOffset->max.y, boxHeight, measuredHeight);
        offset = &scaledOffset;
    }

    std::vector<std::string> pieces;
    std::vector<bool> spaced;
    const std::string whole = text;
    // Rotated text stays in one piece.
    if (angle == 0)
    {
        size_t start = 0;
        for (;;)
        {
            // "a  b" gives pieces "a", "" and "b", the first two followed by a space; the empty
            // piece queues nothing because FindText returns -1 for it.
            const size_t space = whole.find(' ', start);
            pieces.push_back(whole.substr(start, space == std::string::npos ? std::string::npos : space - start));
            spaced.push_back(space != std::string::npos);
            if (space == std::string::npos)
                break;
            start = space + 1;
        }
    }
    else
    {
        pieces.push_back(whole);
        spaced.push_back(false);
    }

    int x = 0;
    // -2 means not looked up yet, since -1 is FindText's failure value.
    int64_t spaceIndex = -2;
    auto queue = [&](int64_t index, bool isSpace) {
        if (index < 0)
            return;
        const TextDesc& desc = s_textDescs[size_t(index)];
        int w = desc.advance;
        if (boxWidth > 0)
            w = Scale(w, boxWidth, wholeWidth);
        const int height = desc.height;
        if (offset != nullptr && !isSpace)
            PushText(index, box, x, w, height, shadowColor, desat, angle, offset, anim, RenderSyncData{});
        PushText(index, box, x, w, height, color, desat, angle, nullptr, anim, sync);
        x += w - 1;
    };
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        queue(FindText(pieces[i], font, ETextDrawMode::Plain, 0, 0), false);
        if (spaced[i])
        {
            if (spaceIndex == -2)
                spaceIndex = FindText(" ", font, ETextDrawMode::Plain, 0, 0);
            queue(spaceIndex, true);
        }
    }
    UIL::SecondTextureOff();
}

// Drop shadows go through DrawTextA with the same offset on both corners; outline and extruded
// shadow queue a separate effect record followed by the plain text; every other mode draws
// nothing.
void UIL::DrawTextExA(const char* text, const YOK::Box& box, unsigned font, uint32_t color, ETextDrawMode mode,
                      uint32_t effectColor, int param, YOK::Point direction, uint8_t desat, float angle,
                      AnimateParams* anim)
{
    YOK::CCriticalSectionGuard guard(s_csUil);
    if (text == nullptr || *text == 0)
        return UIL::SecondTextureOff();
    // Maps a direction component to +param, -param or 0.
    auto sign = [param](int d) { return d > 0 ? param : d < 0 ? -param : 0; };
    if (mode == ETextDrawMode::DropShadow)
    {
        YOK::Box offset{{sign(direction.x), sign(direction.y), YOK::kUnsetZ},
                        {sign(direction.x), sign(direction.y), YOK::kUnsetZ}};
        DrawTextA(text, box, font, color, desat, angle, &offset, effectColor, anim, RenderSyncData{});
        return;
    }
    if (mode != ETextDrawMode::Outline && mode != ETextDrawMode::ExtrudedShadow)
        return UIL::SecondTextureOff();

    unsigned extra = 0;
    const YOK::Box measured = MeasureText(text, font, &extra);
    const int measuredWidth = measured.max.x, measuredHeight = measured.max.y;
    SetTextMapping(box, measuredWidth + int(extra), measuredHeight);
    const int boxWidth = Width(box), boxHeight = Height(box);

    // a and b key the effect record and set its extra extent; sx and sy shift the effect so its
    // padding sits around the text, and ey is the offset of its lower edge. With an outline of
    // param 2, the effect is moved by (-2, -2) and is 4 pixels larger each way.
    int a, b, sx, sy, ey;
    if (mode == ETextDrawMode::Outline)
    {
        a = b = param;
        sx = sy = -param;
        ey = param;
    }
    else
    {
        // Extrusion along (1, 1) with param 3 gives a = b = 3 and no shift; along (-1, 0) the
        // effect is shifted left by 3.
        a = direction.x * param;
        b = direction.y * param;
        sx = direction.x < 0 ? -param : 0;
        sy = direction.y < 0 ? -param : 0;
        ey = direction.y > 0 ? param : 0;
    }
    const int64_t effect = FindText(text, font, mode, a, b);
    if (effect >= 0)
    {
        TextDesc& desc = s_textDescs[size_t(effect)];
        // Without a box width the effect is drawn at its own size in the shifted box.
        if (boxWidth <= 0)
        {
            YOK::Box moved = box;
            moved.min.x += sx;
            moved.max.x += sx;
            moved.min.y += sy;
            moved.max.y += sy;
            PushText(effect, moved, 0, desc.advance, desc.height, effectColor, desat, angle, nullptr, anim,
                     RenderSyncData{});
        }
        else
        {
            YOK::Box offset;
            offset.min.x = offset.max.x = Scale(sx, boxWidth, measuredWidth);
            offset.min.y = Scale(sy, boxHeight, measuredHeight);
            offset.max.y = Scale(ey, boxHeight, measuredHeight);
            PushText(effect, box, 0, Scale(desc.advance, boxWidth, measuredWidth), desc.height, effectColor, desat,
                     angle, &offset, anim, RenderSyncData{});
        }
        TextDesc& stored = s_textDescs[size_t(effect)];
        // A change of effect parameters on the record marks it to be drawn again.
        if (stored.mode != mode || stored.param != param || !(stored.direction == direction))
            stored.needsPixels = true;
        stored.mode = mode;
        stored.param = param;
        stored.direction = direction;
    }
    // The plain text is queued after the effect, so it comes later in queue order.
    const int64_t plain = FindText(text, font, ETextDrawMode::Plain, 0, 0);
    if (plain >= 0)
    {
        const TextDesc& desc = s_textDescs[size_t(plain)];
        const int w = boxWidth > 0 ? Scale(desc.advance, boxWidth, measuredWidth) : desc.advance;
        PushText(plain, box, 0, w, desc.height, color, desat, angle, nullptr, anim, RenderSyncData{});
    }
    UIL::SecondTextureOff();
}

// Finds room for a text's pixels. A narrow text, at most a sixth of the atlas width (341 of 2048),
// first tries a single rectangle; otherwise, or when that fails, it is cut into strips of at most
// half the atlas width, which are inserted only when CanInsert accepts them all. When allowed, a
// text that still has no room gets its own managed texture. Every success marks the text for
// drawing; false means no room and no own texture allowed.
bool UIL::InsertText(uint64_t index, bool allowOwnTexture)
{
    if (index >= s_textDescs.size() || !s_treePack)
        return false;
    TextDesc& text = s_textDescs[index];
    text.rects.clear();
    auto dropTexture = [&text] {
        if (text.texture != nullptr)
        {
            text.texture->Release();
            text.texture = nullptr;
        }
    };
    const int half = s_uiTextureWidth / 2;
    if (text.width <= half / 3)
    {
        // The +2 leaves a one-pixel border on each side, which RasterizeText clears.
        const uint64_t node = s_treePack->Insert(text.width + 2, text.height + 2, kTextIdBase + index);
        if (node != TreePack::kNone)
        {
            text.rects.push_back(node);
            dropTexture();
            text.needsPixels = true;
            return true;
        }
    }
    const std::vector<int> strips = SplitTextStrips(text.width, half);
    std::vector<YOK::Point> sizes;
    for (int strip : strips)
        sizes.push_back({strip + 2, text.height + 2});
    if (!sizes.empty() && s_treePack->CanInsert(sizes))
    {
        for (const YOK::Point& size : sizes)
        {
            const uint64_t node = s_treePack->Insert(size.x, size.y, kTextIdBase + index);
            // A failing insert leaves the text with no strips.
            if (node == TreePack::kNone)
            {
                text.rects.clear();
                return false;
            }
            text.rects.push_back(node);
        }
        dropTexture();
        text.needsPixels = true;
        return true;
    }
    if (!allowOwnTexture)
        return false;
    // An existing own texture is reused as it is.
    if (text.texture != nullptr)
        return true;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr || text.width <= 0 || text.height <= 0 ||
        device->CreateTexture(UINT(text.width), UINT(text.height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                              &text.texture, nullptr) < 0)
        text.texture = nullptr;
    // Returns true even when creation failed; such a text then has neither strips nor a texture.
    text.needsPixels = true;
    return true;
}

// Draws a text into a zeroed 32-bit buffer of its full size, with the outline or extrusion effect
// when set, then copies it into its strips, one column range per strip, or into its own texture.
// needsPixels is cleared first, whatever happens below.
void UIL::RasterizeText(TextDesc& text)
{
    text.needsPixels = false;
    if (text.width <= 0 || text.height <= 0)
        return;
    const int width = text.width, height = text.height;
    std::vector<uint32_t> buffer(size_t(width) * height, 0);
    IFontFace* face = GetFontFace(text.font);
    // The shared space record stays blank.
    if (face != nullptr && text.text != " ")
    {
        const int p = std::abs(text.param);
        if (text.mode == ETextDrawMode::Outline && p > 0)
        {
            // The glyphs are drawn smaller by the outline radius on each side and then dilated
            // back to full size.
            const int tw = width - 2 * p, th = height - 2 * p;
            if (tw > 0 && th > 0)
            {
                std::vector<uint32_t> temp(size_t(tw) * th, 0);
                face->Draw(text.text.c_str(), temp.data(), unsigned(tw) * 4, unsigned(th));
                StampOutline(temp.data(), tw, th, p, buffer.data(), width, height);
            }
        }
        else if (text.mode == ETextDrawMode::ExtrudedShadow && p > 0)
        {
            const int dx = text.direction.x > 0 ? 1 : text.direction.x < 0 ? -1 : 0;
            const int dy = text.direction.y > 0 ? 1 : text.direction.y < 0 ? -1 : 0;
            // The extruded axis loses p pixels, which the trail fills back in.
            const int tw = dx != 0 ? width - p : width, th = dy != 0 ? height - p : height;
            if (tw > 0 && th > 0)
            {
                std::vector<uint32_t> temp(size_t(tw) * th, 0);
                face->Draw(text.text.c_str(), temp.data(), unsigned(tw) * 4, unsigned(th));
                StampExtrusion(temp.data(), tw, th, p, dx, dy, buffer.data(), width, height);
            }
        }
        else
            face->Draw(text.text.c_str(), buffer.data(), unsigned(width) * 4, unsigned(height));
    }

    if (!text.rects.empty())
    {
        if (s_stagingTexture == nullptr || !s_treePack)
            return;
        int column = 0;
        for (uint64_t node : text.rects)
        {
            const YOK::Box rect = s_treePack->GetRect(node);
            const int stripWidth = Width(rect) - 2;
            const RECT to{rect.min.x, rect.min.y, rect.max.x, rect.max.y};
            D3DLOCKED_RECT locked{};
            // A rectangle whose height no longer matches the text ends the copy; strips already
            // written stay as they are.
            if (stripWidth < 0 || Height(rect) != height + 2 || s_stagingTexture->LockRect(0, &locked, &to, 0) < 0)
                return;
            auto* bits = static_cast<uint8_t*>(locked.pBits);
            for (int y = 0; y < height + 2; ++y)
                std::memset(bits + size_t(y) * locked.Pitch, 0, size_t(stripWidth + 2) * 4);
            // column advances by each strip's inner width, so a width of 2500 is read from columns
            // 0, 1024 and 2048.
            const int copy = std::max(0, std::min(stripWidth, width - column));
            for (int y = 0; y < height; ++y)
                std::memcpy(bits + size_t(y + 1) * locked.Pitch + 4, buffer.data() + size_t(y) * width + column,
                            size_t(copy) * 4);
            s_stagingTexture->UnlockRect(0);
            s_stagingTexture->AddDirtyRect(&to);
            column += stripWidth;
        }
        return;
    }
    if (text.texture != nullptr)
    {
        D3DLOCKED_RECT locked{};
        if (text.texture->LockRect(0, &locked, nullptr, 0) < 0)
        {
            DX9Error(E_FAIL, "Cannot create offscreen surface for text rasterization");
            return;
        }
        for (int y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                        buffer.data() + size_t(y) * width, size_t(width) * 4);
        text.texture->UnlockRect(0);
    }
}

// Places texts created since the last draw without allowing own textures; false when one does not
// fit, which makes BuildImagePlacement rebuild.
bool UIL::PlaceNewTexts()
{
    for (uint64_t i = s_placedTexts; i < s_textDescs.size(); ++i)
    {
        const TextDesc& text = s_textDescs[i];
        // Texts that already hold strips or a texture are skipped.
        if (text.rects.empty() && text.texture == nullptr && !InsertText(i, false))
        {
            // The rebuild places them all anew: none of the new texts keeps a rectangle it never drew into.
            for (uint64_t j = s_placedTexts; j < s_textDescs.size(); ++j)
                s_textDescs[j].rects.clear();
            return false;
        }
    }
    return true;
}

// After a rebuild, drops texts no queued item uses and renumbers the rest, then places each one
// again in the emptied tree pack, own textures allowed. The old nodes of texts already drawn are
// saved in oldNodes for CopyKeptTexts, and all texts stay marked for drawing until that copy
// succeeds.
void UIL::PlaceTextsAfterRebuild()
{
    std::vector<bool> used(s_textDescs.size(), false);
    for (const Item& item : s_items)
        if (item.kind == Item::KindText && item.index < used.size())
            used[item.index] = true;
    std::vector<uint64_t> renumber(s_textDescs.size(), ~uint64_t(0));
    std::vector<TextDesc> kept;
    for (uint64_t i = 0; i < s_textDescs.size(); ++i)
    {
        TextDesc& text = s_textDescs[i];
        if (!used[i])
        {
            if (text.texture != nullptr)
                text.texture->Release();
            continue;
        }
        renumber[i] = kept.size();
        kept.push_back(std::move(text));
    }
    s_textDescs = std::move(kept);
    for (Item& item : s_items)
        if (item.kind == Item::KindText && item.index < renumber.size())
            item.index = renumber[item.index];
    s_textIndex.clear();
    for (uint64_t i = 0; i < s_textDescs.size(); ++i)
    {
        TextDesc& text = s_textDescs[i];
        s_textIndex[text.key] = i;
        // Only pixels that were drawn can be kept.
        std::vector<int64_t> old;
        if (!text.needsPixels)
            old.assign(text.rects.begin(), text.rects.end());
        InsertText(i, true);
        // A different strip count means the old strips cannot be matched one to one, so none is
        // kept.
        if (old.size() != text.rects.size())
            old.assign(text.rects.size(), -1);
        text.oldNodes = std::move(old);
        text.needsPixels = true;
    }
}

// For every text with saved old nodes, copies each strip from the saved staging contents into its
// new rectangle when both have the same size and the old one lies inside the atlas; oldNodes is
// emptied either way.
void UIL::CopyKeptTexts(const std::vector<YOK::Box>& oldRects, const uint8_t* oldPixels, int oldPitch)
{
    for (TextDesc& text : s_textDescs)
    {
        std::vector<int64_t> old;
        old.swap(text.oldNodes);
        // Texts with their own texture have no strips and never take this copy.
        if (!text.needsPixels || text.rects.empty() || old.size() != text.rects.size() ||
            oldPixels == nullptr || s_stagingTexture == nullptr || !s_treePack)
            continue;
        bool kept = true;
        for (size_t k = 0; k < old.size() && kept; ++k)
        {
            const YOK::Box to = s_treePack->GetRect(text.rects[k]);
            if (old[k] < 0 || uint64_t(old[k]) >= oldRects.size())
            {
                kept = false;
                break;
            }
            const YOK::Box& from = oldRects[size_t(old[k])];
            const int width = Width(to), height = Height(to);
            if (Width(from) != width || Height(from) != height || from.min.x < 0 || from.min.y < 0 ||
                from.max.x > s_uiTextureWidth || from.max.y > s_uiTextureHeight)
            {
                kept = false;
                break;
            }
            const RECT rect{to.min.x, to.min.y, to.max.x, to.max.y};
            D3DLOCKED_RECT locked{};
            if (s_stagingTexture->LockRect(0, &locked, &rect, 0) < 0)
            {
                kept = false;
                break;
            }
            // oldPitch is the tight pitch of the saved copy, not the pitch of the staging lock.
            const uint8_t* source =
                oldPixels + size_t(from.min.y) * size_t(oldPitch) + size_t(from.min.x) * 4;
            for (int y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                            source + size_t(y) * size_t(oldPitch), size_t(width) * 4);
            s_stagingTexture->UnlockRect(0);
            s_stagingTexture->AddDirtyRect(&rect);
        }
        // A text whose strips could not all be copied is drawn again whole.
        if (kept)
            text.needsPixels = false;
    }
}

// Draws every marked text, then counts all records as placed, so the next PlaceNewTexts only sees
// later ones.
void UIL::RasterizePendingTexts()
{
    for (TextDesc& text : s_textDescs)
        if (text.needsPixels)
            RasterizeText(text);
    s_placedTexts = s_textDescs.size();
}

// Releases own textures and forgets every record and key; tree pack strips are not touched here.
void UIL::ClearTexts()
{
    for (TextDesc& text : s_textDescs)
        if (text.texture != nullptr)
            text.texture->Release();
    s_textDescs.clear();
    s_textIndex.clear();
    s_placedTexts = 0;
}

} // namespace QV

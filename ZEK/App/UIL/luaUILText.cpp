// The text, font and colour-conversion entries of "UIL".

#include "luaUIL.h"

#include "luaUILArgs.h"

#include <cmath>
#include <memory>
#include <algorithm>
#include <cctype>
#include <string>

// Lua's C headers need C linkage.
extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{

// A font argument: a number is a font id, anything else a description (empty: the current font).
struct FontArg
{
    bool isId = false;
    unsigned id = 0;
    const char* description = "";
};

// A number is truncated through int64_t, so 3.9 gives id 3. The description points into the Lua
// string and is valid while that value stays on the stack.
FontArg FontAt(lua_State* L, int index)
{
    FontArg font;
    if (lua_type(L, index) == LUA_TNUMBER)
    {
        font.isId = true;
        font.id = unsigned(int64_t(lua_tonumber(L, index)));
    }
    else if (lua_type(L, index) == LUA_TSTRING)
        font.description = lua_tostring(L, index);
    return font;
}

FontArg CurrentFont()
{
    FontArg font;
    font.isId = true;
    font.id = QV::UIL::s_currentDefaultFont;
    return font;
}

// A zero-size box at the point, used where text is drawn at a position rather than stretched.
YOK::Box PointBox(const YOK::Point& at)
{
    return UilBox(at.x, at.y, at.x, at.y);
}

// desat is narrowed to uint8_t, so 300 becomes 44.
void QueueText(const char* text, const YOK::Box& box, const FontArg& font, int colour, int desat, int angle,
               QV::UIL::AnimateParams* anim, const RenderSyncData& sync)
{
    if (font.isId)
        QV::UIL::DrawTextA(text, box, font.id, uint32_t(colour), uint8_t(desat), UilAngle(angle), nullptr, 0,
                           anim, sync);
    else
        QV::UIL::DrawTextA(text, box, font.description, uint32_t(colour), uint8_t(desat), UilAngle(angle),
                           nullptr, 0, anim, sync);
}

void QueueTextEx(const char* text, const YOK::Box& box, const FontArg& font, int colour,
                 QV::ETextDrawMode mode, int effectColour, int size, const YOK::Point& direction, int desat,
                 int angle)
{
    if (font.isId)
        QV::UIL::DrawTextExA(text, box, font.id, uint32_t(colour), mode, uint32_t(effectColour), size,
                             direction, uint8_t(desat), UilAngle(angle), nullptr);
    else
        QV::UIL::DrawTextExA(text, box, font.description, uint32_t(colour), mode, uint32_t(effectColour),
                             size, direction, uint8_t(desat), UilAngle(angle), nullptr);
}

// The text argument; reports and gives null when it is no string.
const char* TextArg(lua_State* L)
{
    const char* text = nullptr;
    return UilReadAt(L, 1, text) ? text : nullptr;
}

// Searching resumes after the inserted text, so a replacement that contains from is not replaced
// again. Replacing "a" with "aa" in "a" gives "aa" and counts 1.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to, int* count)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    {
        text.replace(at, from.size(), to);
        if (count != nullptr)
            ++*count;
    }
}

int PushZero(lua_State* L)
{
    lua_pushinteger(L, 0);
    return 1;
}

int Push3(lua_State* L, int a, int b, int c)
{
    lua_pushinteger(L, a);
    lua_pushinteger(L, b);
    lua_pushinteger(L, c);
    return 3;
}

} // namespace

// Maps two font family names to "am_type1", and lowers the size by 2 when the second family was
// found. It then removes the ", jpn" and ", chn" parts. For example the second family followed by
// ", 20, jpn" becomes "am_type1, 18".
std::string RewriteFontDescription(std::string description)
{
    ReplaceAll(description, "TT_NewRodin-B", "am_type1", nullptr);
    int replaced = 0;
    ReplaceAll(description, "TruetypewriterPolyglOTT", "am_type1", &replaced);
    if (replaced > 0)
    {
        // The first ", " followed by digits holds the size.
        for (size_t at = description.find(", "); at != std::string::npos; at = description.find(", ", at + 1))
        {
            const size_t digits = at + 2;
            size_t end = digits;
            while (end < description.size() && std::isdigit(static_cast<unsigned char>(description[end])))
                ++end;
            if (end == digits)
                continue;
            // At most nine digits are read, so stoll cannot overflow, but all of the digits are
            // replaced. A size of 1 becomes -1.
            const long long value =
                std::stoll(description.substr(digits, std::min<size_t>(end - digits, 9))) - 2;
            description.replace(digits, end - digits, std::to_string(value));
            break;
        }
    }
    ReplaceAll(description, ", jpn", "", nullptr);
    ReplaceAll(description, ", chn", "", nullptr);
    return description;
}

// Channels run from 0 to 255 and the hue circle is scaled to the same range, with all results
// truncated. For example pure blue (0, 0, 255) gives a hue of 240 degrees, so h is 240*255/360 =
// 170, with s and v both 255.
void RGBtoHSV(int r, int g, int b, int& h, int& s, int& v)
{
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double mx = std::max(R, std::max(G, B)), mn = std::min(R, std::min(G, B));
    double hue = 0;
    if (mx != mn)
    {
        if (R == mx)
        {
            hue = 60 * (G - B) / (mx - mn);
            // Keeps the hue between 0 and 360 when red is the maximum and blue exceeds green.
            if (G < B)
                hue += 360;
        }
        else if (G == mx)
            hue = 60 * (B - R) / (mx - mn) + 120;
        else
            hue = 60 * (R - G) / (mx - mn) + 240;
    }
    h = int(hue * 255 / 360);
    s = mx == 0 ? 0 : int((mx - mn) * 255 / mx);
    v = int(mx * 255);
}

void HSVtoRGB(int h, int s, int v, int& r, int& g, int& b)
{
    // The hue maps back to six sectors of 60 degrees. For example h 170 gives turn 4.0, so sector
    // 4 with f 0 yields (0, 0, 255). An h of 255 gives a turn of 6, which wraps to sector 0.
    const double turn = h * 360.0 / 255.0 / 60.0;
    int sector = int(std::floor(turn));
    double f = turn - sector;
    if (sector == 6)
    {
        sector = 0;
        f = 0;
    }
    const double V = v / 255.0, S = s / 255.0;
    const int p = int(V * (1 - S) * 255), q = int(V * (1 - S * f) * 255),
              t = int(V * (1 - S * (1 - f)) * 255);
    switch (sector)
    {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        // Takes sector 5 as well as any sector that an h outside 0 to 255 produces.
        default:
            r = v, g = p, b = q;
            break;
    }
}

// Returns the box and the overhang. A font argument counts only when exactly two arguments are
// given. An empty text is measured as a space to get its height, then its width and overhang are
// set to zero.
int l_uilMeasureText(lua_State* L)
{
    const char* text = TextArg(L);
    if (text == nullptr)
        return 0;
    const FontArg font = lua_gettop(L) == 2 ? FontAt(L, 2) : CurrentFont();
    unsigned overhang = 0;
    const bool empty = *text == 0;
    // An empty text has the height of a space.
    const char* measured = empty ? " " : text;
    YOK::Box box = font.isId ? QV::UIL::MeasureText(measured, font.id, &overhang)
                             : QV::UIL::MeasureText(measured, font.description, &overhang);
    if (empty)
    {
        box.max.x = box.min.x;
        overhang = 0;
    }
    LuaPushBox(L, box);
    lua_pushinteger(L, lua_Integer(overhang));
    return 2;
}

// Arguments are the text, a point, then optionally font, colour, angle, desaturation, animation
// and render sync. When an argument is left out, the current colour and desaturation apply.
int l_uilDrawText(lua_State* L)
{
    const int n = lua_gettop(L);
    const char* text = TextArg(L);
    if (text == nullptr)
        return 0;
    // The text alone gives no place to draw it.
    if (n < 2)
    {
        LuaError(L, FormatArgsNumberError(L, 2), 1);
        return 0;
    }
    YOK::Point at;
    if (!UilReadAt(L, 2, at))
        return 0;
    const FontArg font = n >= 3 ? FontAt(L, 3) : CurrentFont();
    int colour = int(QV::UIL::GetColor()), angle = 0, desat = QV::UIL::GetDesaturation();
    if (n >= 4 && !UilReadAt(L, 4, colour))
        return 0;
    if (n >= 5 && !UilReadAt(L, 5, angle))
        return 0;
    // nil or a boolean at position 6 keeps the current desaturation.
    if (n >= 6 && !IsNilOrBool(L, 6) && !UilReadAt(L, 6, desat))
        return 0;
    // Takes ownership of the parsed animation and frees it after the text is queued.
    std::unique_ptr<QV::UIL::AnimateParams> anim;
    if (n >= 7 && !IsNilOrBool(L, 7))
        anim.reset(lua_readAnimation(L, 7));
    RenderSyncData sync;
    if (n >= 8 && !IsNilOrBool(L, 8))
        LoadRenderSyncData(L, sync);
    QueueText(text, PointBox(at), font, colour, desat, angle, anim.get(), sync);
    return 0;
}

// Like DrawText but into the box at argument 2, with no animation or render sync. The first
// argument that fails to read ends the call.
int l_uilStretchText(lua_State* L)
{
    const int n = lua_gettop(L);
    const char* text = TextArg(L);
    if (text == nullptr)
        return 0;
    if (n < 2)
    {
        LuaError(L, FormatArgsNumberError(L, 2), 1);
        return 0;
    }
    YOK::Box* box = nullptr;
    if (!UilReadAt(L, 2, box))
        return 0;
    const FontArg font = n >= 3 ? FontAt(L, 3) : CurrentFont();
    int colour = int(QV::UIL::GetColor()), angle = 0, desat = QV::UIL::GetDesaturation();
    if ((n >= 4 && !UilReadAt(L, 4, colour)) || (n >= 5 && !UilReadAt(L, 5, angle)) ||
        (n >= 6 && !UilReadAt(L, 6, desat)))
        return 0;
    QueueText(text, *box, font, colour, desat, angle, nullptr, RenderSyncData{});
    return 0;
}

// The argument shape is chosen by count. Four arguments give text, box, outline colour and size.
// Five add a font at position 3. Six or more also add the text colour before the outline, then an
// optional angle and desaturation. skip passes over a position without reading it.
int l_uilStretchTextOutline(lua_State* L)
{
    const int n = lua_gettop(L);
    const char* text = TextArg(L);
    if (text == nullptr)
        return 0;
    YOK::Box* box = nullptr;
    FontArg font = CurrentFont();
    int colour = int(QV::UIL::GetColor()), outline = 0, size = 0, angle = 0,
        desat = QV::UIL::GetDesaturation();
    LuaIgnore skip;
    if (n == 4)
    {
        if (!UilRead(L, skip, box, outline, size))
            return 0;
    }
    else if (n == 5)
    {
        if (!UilRead(L, skip, box, skip, outline, size))
            return 0;
        font = FontAt(L, 3);
    }
    else
    {
        if (n < 6)
            return LuaError(L, FormatArgsNumberError(L, 6), 1), 0;
        if (!UilRead(L, skip, box, skip, colour, outline, size))
            return 0;
        font = FontAt(L, 3);
        if ((n >= 7 && !UilReadAt(L, 7, angle)) || (n >= 8 && !UilReadAt(L, 8, desat)))
            return 0;
    }
    QueueTextEx(text, *box, font, colour, QV::ETextDrawMode::Outline, outline, size, YOK::Point{0, 0, 0},
                desat, angle);
    return 0;
}

// The same shapes as the outline call, with a direction after the size. Seven or more arguments
// also allow angle, extrusion and desaturation. Extrusion chooses the extruded shadow instead of
// the drop shadow.
int l_uilStretchTextShadow(lua_State* L)
{
    const int n = lua_gettop(L);
    const char* text = TextArg(L);
    if (text == nullptr)
        return 0;
    YOK::Box* box = nullptr;
    YOK::Point direction;
    FontArg font = CurrentFont();
    int colour = int(QV::UIL::GetColor()), shadow = 0, size = 0, angle = 0,
        desat = QV::UIL::GetDesaturation();
    bool extruded = false;
    LuaIgnore skip;
    if (n == 5)
    {
        if (!UilRead(L, skip, box, shadow, size, direction))
            return 0;
    }
    else if (n == 6)
    {
        if (!UilRead(L, skip, box, skip, shadow, size, direction))
            return 0;
        font = FontAt(L, 3);
    }
    else
    {
        if (n < 7)
            return LuaError(L, FormatArgsNumberError(L, 7), 1), 0;
        if (!UilRead(L, skip, box, skip, colour, shadow, size, direction))
            return 0;
        font = FontAt(L, 3);
        if ((n >= 8 && !UilReadAt(L, 8, angle)) || (n >= 9 && !UilReadAt(L, 9, extruded)) ||
            (n >= 10 && !UilReadAt(L, 10, desat)))
            return 0;
    }
    QueueTextEx(text, *box, font, colour,
                extruded ? QV::ETextDrawMode::ExtrudedShadow : QV::ETextDrawMode::DropShadow, shadow, size,
                direction, desat, angle);
    return 0;
}

// Exactly one argument is required: a number is truncated to a font id, and anything else must
// read as a description.
int l_uilSetFont(lua_State* L)
{
    if (!UilCount(L, 1, 1, 1))
        return 0;
    if (lua_type(L, 1) == LUA_TNUMBER)
        QV::UIL::SetFont(unsigned(int64_t(lua_tonumber(L, 1))));
    else
    {
        const char* description = nullptr;
        if (!UilReadAt(L, 1, description))
            return 0;
        QV::UIL::SetFont(description);
    }
    return 0;
}

int l_uilGetFont(lua_State* L)
{
    const std::string font = QV::UIL::GetFont();
    lua_pushlstring(L, font.data(), font.size());
    return 1;
}

// A number is returned as it is, without counting the arguments. Otherwise exactly one description
// is required.
int l_uilGetFontID(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TNUMBER)
    {
        lua_pushvalue(L, 1);
        return 1;
    }
    const char* description = nullptr;
    if (!UilCount(L, 1, 1, 1) || !UilReadAt(L, 1, description))
        return 0;
    lua_pushinteger(L, lua_Integer(QV::UIL::GetFontID(description)));
    return 1;
}

int l_uilGetFontDescription(lua_State* L)
{
    int id = 0;
    if (!UilCount(L, 1, 1, 1) || !UilRead(L, id))
        return 0;
    // The description is returned after RewriteFontDescription.
    const std::string description = RewriteFontDescription(QV::UIL::GetFontDescription(unsigned(id)));
    lua_pushlstring(L, description.data(), description.size());
    return 1;
}

int l_uilRGBtoHSV(lua_State* L)
{
    int r = 0, g = 0, b = 0;
    // Bad arguments give a single 0 instead of three values.
    if (!UilCount(L, 3, 3, 3) || !UilRead(L, r, g, b))
        return PushZero(L);
    int h = 0, s = 0, v = 0;
    RGBtoHSV(r, g, b, h, s, v);
    return Push3(L, h, s, v);
}

int l_uilHSVtoRGB(lua_State* L)
{
    int h = 0, s = 0, v = 0;
    if (!UilCount(L, 3, 3, 3) || !UilRead(L, h, s, v))
        return PushZero(L);
    int r = 0, g = 0, b = 0;
    HSVtoRGB(h, s, v, r, g, b);
    return Push3(L, r, g, b);
}

} // namespace ZEK

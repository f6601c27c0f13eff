// "VodirParseText": the rich-text layout for the scripts.

#include "luaUIL.h"
#include "luaUILRichText.h"

namespace ZEK
{

namespace
{

// When null, l_uilParseText lays out with the layer's own metrics.
IRichTextMetrics* s_metrics = nullptr;

void SetInt(lua_State* L, const char* key, int64_t value)
{
    // Only the low 32 bits are kept, read as signed. For example, 0xFFFFFFFF becomes -1, and 2^32
    // + 5 becomes 5.
    lua_pushinteger(L, lua_Integer(int32_t(uint32_t(value))));
    lua_setfield(L, -2, key);
}

void SetBool(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

void SetString(lua_State* L, const char* key, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void PushPiece(lua_State* L, const DrawInfo& piece)
{
    // Numeric fields and flags are always set. The image, text, font and hyperlink keys appear
    // only when they hold a value, and internal_hyperlink_id is set only with hyper_link.
    lua_createtable(L, 0, 16);
    SetInt(L, "x", piece.x);
    SetInt(L, "height", piece.height);
    SetInt(L, "width", piece.width);
    SetInt(L, "scale", piece.scale);
    if (!piece.image.empty())
        SetString(L, "image", piece.image);
    if (!piece.text.empty())
        SetString(L, "text", piece.text);
    if (piece.hasFont)
    {
        if (piece.font.isId)
            SetInt(L, "font", piece.font.id);
        else
            SetString(L, "font", piece.font.description);
    }
    SetInt(L, "color", piece.color);
    SetInt(L, "hover_color", piece.hoverColor);
    SetInt(L, "shadow_color", piece.shadowColor);
    SetInt(L, "shadow_mode", piece.shadowMode);
    SetInt(L, "y_image_offset", piece.yImageOffset);
    SetBool(L, "waiting_tab_offset", piece.waitingTabOffset);
    if (!piece.hyperLink.empty())
    {
        SetString(L, "hyper_link", piece.hyperLink);
        SetInt(L, "internal_hyperlink_id", piece.internalHyperlinkId);
    }
    SetBool(L, "tabbed", piece.tabbed);
    SetInt(L, "line_height", piece.lineHeight);
}

} // namespace

IRichTextMetrics* SetRichTextMetrics(IRichTextMetrics* metrics)
{
    // Returns the previous metrics so a caller can put them back. The pointer is stored, not
    // owned.
    IRichTextMetrics* old = s_metrics;
    s_metrics = metrics;
    return old;
}

int l_uilParseText(lua_State* L)
{
    const int n = lua_gettop(L);
    RichTextArgs args;
    // Every argument is optional, and a missing or wrongly typed one leaves RichTextArgs' default.
    // Numbers are truncated through int64_t to each field's type.
    auto string = [&](int index, std::string& out)
    {
        if (n >= index && lua_type(L, index) == LUA_TSTRING)
        {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            out.assign(text, length);
        }
    };
    auto number = [&](int index, auto& out)
    {
        if (n >= index && lua_type(L, index) == LUA_TNUMBER)
            out = static_cast<std::remove_reference_t<decltype(out)>>(int64_t(lua_tonumber(L, index)));
    };
    string(1, args.text);
    number(2, args.scale);
    number(3, args.width);
    number(4, args.height);
    number(5, args.font);
    // setFont is taken only from a boolean.
    if (n >= 6 && lua_isboolean(L, 6))
        args.setFont = lua_toboolean(L, 6) != 0;
    number(7, args.color);
    number(8, args.shadowColor);
    number(9, args.shadowMode);
    string(10, args.prefix);
    string(11, args.suffix);

    const RichTextLayout layout =
        LayoutRichText(args, s_metrics != nullptr ? *s_metrics : LayerRichTextMetrics());
    // Returns three values: the lines table, then the layout's width and height.
    lua_createtable(L, 0, int(layout.lines.size()));
    for (const auto& [y, pieces] : layout.lines)
    {
        lua_createtable(L, int(pieces.size()), 0);
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            PushPiece(L, pieces[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
        // Lines are keyed by their y position rather than 1..n, so the keys can be sparse.
        lua_rawseti(L, -2, y);
    }
    lua_pushinteger(L, layout.width);
    lua_pushinteger(L, layout.height);
    return 3;
}

} // namespace ZEK

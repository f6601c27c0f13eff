/*
 * Translates a shader definition between its bit words, the effect compiler's macro array and the
 * "|NAME|NAME VALUE" string. Four rule tables drive both directions. ProcessShaderDef walks the
 * words through them and hands each item to a composer: TComposeString writes text and
 * TComposeMacro fills D3DXMACRO entries. StringToShaderDef matches tokens against the same rows to
 * rebuild the words. The vertex format, instance count and point-light count are numeric fields
 * handled outside the tables, unknown tokens travel as extra defines, and the vertex-format names
 * come from a replaceable callback that defaults to a built-in eleven-row table.
 */
#include "reShaderDef.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace QV
{

YOK::Debug::Category DbgCat_Shader("QV_Shader", 5);

#define QV_RULE(name, value, mask, define) {name, int(sizeof(name) - 1), value, mask, define}

// Rows that share a mask form one multi-valued field, and a row fires only when the masked bits
// equal its value exactly; e.g. a hardware word of 0x18 under mask 0x38 yields SHADOWFP and not
// SHADOWNV.
const TBitRule s_HardwareRules[NumHardwareRules] = {
    QV_RULE("GPU_DX9", 0x4, 0x6, nullptr),         QV_RULE("SHADOWNV", 0x10, 0x38, nullptr),
    QV_RULE("SHADOWFP", 0x18, 0x38, nullptr),      QV_RULE("SHADOWXBOX", 0x20, 0x38, nullptr),
    QV_RULE("GPU_DX81", 0x2, 0x6, nullptr),        QV_RULE("SM3", 0x1, 0x1, nullptr),
    QV_RULE("SHADOWATI", 0x8, 0x38, nullptr),      QV_RULE("USE_FXL", 0x40, 0x40, nullptr),
    QV_RULE("DEPTH_INTZ", 0x80, 0x380, nullptr),   QV_RULE("DEPTH_RAWZ", 0x100, 0x380, nullptr),
};

// A one-bit flag: value and mask are the same bit.
#define QV_FEATURE(name, value) QV_RULE(name, value, value, nullptr)
// Pairs such as the "AO" row with define "2" followed by "AO 2" rely on order. When composing, the
// first row matches bit 0x40 and ApplyRules clears it, so "AO 2" never fires. When reading,
// MatchRules compares full names, so the token "AO" hits the 0x20 row and only "AO 2" sets 0x40.
// The three B* rows share mask 0xC0000000 as one two-bit field.
const TBitRule s_FeatureRules[NumFeatureRules] = {
    QV_FEATURE("RT_SHADOWMAP", 0x10000000u),
    QV_FEATURE("RT_ZBUFFER", 0x20000000u),
    QV_FEATURE("DIFFUSEMAP", 0x1),
    QV_FEATURE("NORMALMAP", 0x2),
    QV_FEATURE("GLOSSMAP", 0x8),
    QV_FEATURE("SIMAP", 0x80),
    QV_FEATURE("SPECPOWER", 0x1000),
    QV_FEATURE("EYESPECULAR", 0x2000),
    QV_FEATURE("RIM", 0x4000),
    QV_FEATURE("AO", 0x20),
    QV_RULE("AO", 0x40, 0x40, "2"),
    QV_FEATURE("AO 2", 0x40),
    QV_RULE("NORMALMAP", 0x4, 0x4, "2"),
    QV_FEATURE("NORMALMAP 2", 0x4),
    QV_RULE("GLOSSMAP", 0x10, 0x10, "2"),
    QV_FEATURE("GLOSSMAP 2", 0x10),
    QV_RULE("SIMAP", 0x100, 0x100, "2"),
    QV_FEATURE("SIMAP 2", 0x100),
    QV_FEATURE("ENVMAP", 0x200),
    QV_FEATURE("ENVMASKMAP", 0x400),
    QV_RULE("ENVMASKMAP", 0x1000000, 0x1000000, "2"),
    QV_FEATURE("ENVMASKMAP 2", 0x1000000),
    QV_FEATURE("COLORIZATION", 0x800),
    QV_FEATURE("SELFILLUM", 0x40000),
    QV_FEATURE("TERRAINSHADED", 0x20000),
    QV_FEATURE("VIEWDEPENDENTOPACITY", 0x8000),
    QV_RULE("BBLEND", 0x40000000u, 0xC0000000u, nullptr),
    QV_RULE("BADD", 0x80000000u, 0xC0000000u, nullptr),
    QV_RULE("BPREMUL", 0xC0000000u, 0xC0000000u, nullptr),
    QV_FEATURE("ALPHATEST", 0x10000),
    QV_FEATURE("SPLAT", 0x100000),
    QV_FEATURE("VERTICAL", 0x80000),
    QV_FEATURE("FOGONLY", 0x200000),
    QV_FEATURE("LOD", 0x400000),
    QV_FEATURE("BAKED", 0x800000),
    QV_FEATURE("SOFTSHADOWS", 0x2000000),
    QV_FEATURE("LINEAR_COLOR", 0x4000000),
    QV_FEATURE("GOLDEN_STATUE", 0x8000000),
};

// BONESn is a three-bit count field under mask 0x7000. The INST_METHOD pairs work like the feature
// pairs: they compose as "INST_METHOD" with value "1" or "2" and are read back from "INST_METHOD
// 1" or "INST_METHOD 2".
const TBitRule s_GeometryRules[NumGeometryRules] = {
    QV_FEATURE("WIND", 0x40),
    QV_FEATURE("VFSKIN", 0x10),
    QV_FEATURE("VFSTAT", 0x20),
    QV_RULE("BONES1", 0x1000, 0x7000, nullptr),
    QV_RULE("BONES2", 0x2000, 0x7000, nullptr),
    QV_RULE("BONES3", 0x3000, 0x7000, nullptr),
    QV_RULE("BONES4", 0x4000, 0x7000, nullptr),
    QV_RULE("INST_METHOD", 0x10000, 0x30000, "1"),
    QV_RULE("INST_METHOD 1", 0x10000, 0x30000, nullptr),
    QV_RULE("INST_METHOD", 0x20000, 0x30000, "2"),
    QV_RULE("INST_METHOD 2", 0x20000, 0x30000, nullptr),
};

const TBitRule s_PassRules[NumPassRules] = {
    QV_FEATURE("SHADOW", 0x2),
    QV_FEATURE("STIPPLE", 0x4),
    QV_FEATURE("RED", 0x8),
    QV_FEATURE("FLATNM", 0x10),
};
#undef QV_FEATURE
#undef QV_RULE

// ProcessShaderDef indexes this by the four-bit point-light count, so it reads only the first
// sixteen texts.
const char* const s_pNumbers[40] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                    "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
                                    "20", "21", "22", "23", "24", "25", "26", "27", "28", "29",
                                    "30", "31", "32", "33", "34", "35", "36", "37", "38", "39"};

namespace
{

// The built-in vertex-format identifiers, used until SetShaderVertexFormats installs another
// table; row i is stored in a definition as i + 1.
const char* const s_DefaultVertexFormats[] = {"NUV",      "NUVS",     "NUV2S",     "TSUVS",
                                              "TSUV2",    "TSUV2S",   "TSUV3S",    "SKINNUVS",
                                              "SKINNUV2", "SKINTSUVS", "SKINTSUV2"};
const char* DefaultVertexFormatID(int row)
{
    // Unchecked here; it is reached through GetShaderVertexFormatID, which bounds the row by
    // s_vertexFormatCount.
    return s_DefaultVertexFormats[row];
}
int s_vertexFormatCount = 11;
VertexFormatIDFunc s_vertexFormatID = DefaultVertexFormatID;

// Emits one item per matching row, in table order, and clears that row's mask from the working
// word, so a later row on the same bits cannot match again and the loop ends early once no bits
// are left. Set bits that no row covers are ignored. Returns false as soon as the composer runs
// out of room.
template <class TComposer> bool ApplyRules(const TBitRule* rules, int count, uint32_t word, TComposer& composer)
{
    for (int i = 0; i < count && word != 0; ++i)
    {
        if ((word & rules[i].mask) != rules[i].value)
            continue;
        const char* value = rules[i].define;
        if (!composer.Item(rules[i].name, rules[i].nameLength, value, value ? int(std::strlen(value)) : 0))
            return false;
        word &= ~rules[i].mask;
    }
    return true;
}

// Accepts only text that starts with a digit, is decimal digits to its end and is at most 100000.
// "7" gives 7, while "-1", " 7" and "7x" fail. A huge value is clamped by strtol and then fails
// the limit.
bool IsNumber(const char* text, int& value)
{
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != 0 || v > 100000)
        return false;
    value = int(v);
    return true;
}

} // namespace

void SetShaderVertexFormats(int count, VertexFormatIDFunc id)
{
    // A null callback or a negative count restores the built-in table.
    if (id == nullptr || count < 0)
    {
        s_vertexFormatCount = 11;
        s_vertexFormatID = DefaultVertexFormatID;
        return;
    }
    s_vertexFormatCount = count;
    s_vertexFormatID = id;
}

int GetShaderVertexFormatCount()
{
    return s_vertexFormatCount;
}

const char* GetShaderVertexFormatID(int row)
{
    return row >= 0 && row < s_vertexFormatCount ? s_vertexFormatID(row) : nullptr;
}

template <class TComposer> bool ProcessShaderDef(const TShaderDef& def, TComposer& composer, bool skipHardware)
{
    if (!skipHardware && !ApplyRules(s_HardwareRules, NumHardwareRules, def.hardware, composer))
        return false;
    if (!ApplyRules(s_FeatureRules, NumFeatureRules, def.features, composer) ||
        !ApplyRules(s_GeometryRules, NumGeometryRules, def.geometry, composer) ||
        !ApplyRules(s_PassRules, NumPassRules, def.pass, composer))
        return false;

    // Bits 7..11 hold the vertex-format row plus one, with zero meaning none; e.g. geometry 0x180
    // gives vf 3, which is row 2 and the item "VNUV2S". An unknown row fails the whole conversion.
    if (const uint32_t vf = (def.geometry & SD_GEOMETRY_VF_MASK) >> 7; vf != 0)
    {
        const char* id = GetShaderVertexFormatID(int(vf) - 1);
        if (id == nullptr)
        {
            DbgCat_Shader.Error("Unknown vertex format %u in a shader definition", vf - 1);
            return false;
        }
        const YOK::StrID name(("V" + std::string(id)).c_str());
        if (!composer.Item(name, int(std::strlen(name)), nullptr, 0))
            return false;
    }
    // Bits 24 and up hold the instance count minus one, so geometry 0x03000000 composes "MAX_INST
    // 4".
    if (def.geometry > 0xFFFFFF)
    {
        // The instance count reaches 256: formatted, not looked up in the 40 number texts.
        char number[16];
        std::snprintf(number, sizeof(number), "%u", (def.geometry >> 24) + 1);
        const YOK::StrID value(number);
        if (!composer.Item("MAX_INST", 8, value, int(std::strlen(value))))
            return false;
    }
    // Bits 5..8 of pass hold the point-light count, so pass 0x60 gives "POINTLIGHTS 3".
    if ((def.pass & SD_PASS_POINTLIGHTS_MASK) != 0)
    {
        const char* value = s_pNumbers[(def.pass >> 5) & 0xF];
        if (!composer.Item("POINTLIGHTS", 11, value, int(std::strlen(value))))
            return false;
    }

    // For the extra defines, everything before the first "|" is skipped. Each token then runs to
    // the next "|" and splits at its first space into name and value, so "|FOO|BAR 2" yields FOO
    // with no value and BAR with "2".
    const char* text = def.defines.c_str();
    const char* bar = std::strchr(text, '|');
    while (bar != nullptr)
    {
        const char* token = bar + 1;
        const char* next = std::strchr(token, '|');
        const size_t length = next ? size_t(next - token) : std::strlen(token);
        const char* space = static_cast<const char*>(std::memchr(token, ' ', length));
        const size_t nameLength = space ? size_t(space - token) : length;
        const size_t valueLength = space ? length - nameLength - 1 : 0;
        // Both parts must fit the stack buffer with a terminator; a longer part fails the whole
        // conversion instead of being cut.
        if (nameLength > size_t(ShaderDefineTextMax) || valueLength > size_t(ShaderDefineTextMax))
        {
            DbgCat_Shader.Error("Shader define too long in '%s'", text);
            return false;
        }
        char buffer[ShaderDefineTextMax + 1];
        std::memcpy(buffer, token, nameLength);
        buffer[nameLength] = 0;
        // The buffer is reused for the value, so the name is converted to a StrID first.
        const YOK::StrID name(buffer);
        YOK::StrID value;
        if (space)
        {
            std::memcpy(buffer, space + 1, valueLength);
            buffer[valueLength] = 0;
            value = YOK::StrID(buffer);
        }
        if (!composer.Item(name, int(nameLength), space ? value.c_str() : nullptr, int(valueLength)))
            return false;
        bar = next;
    }
    return true;
}

template bool ProcessShaderDef<TComposeString>(const TShaderDef&, TComposeString&, bool);
template bool ProcessShaderDef<TComposeMacro>(const TShaderDef&, TComposeMacro&, bool);

bool TComposeString::Item(const char* name, int nameLength, const char* value, int valueLength)
{
    // Needs room for the "|", the name and a terminator; the terminator is not charged because the
    // next item overwrites it. With remaining 10, "|SM3" leaves 6.
    if (remaining < nameLength + 2)
        return false;
    *pos++ = '|';
    std::memcpy(pos, name, size_t(nameLength));
    pos += nameLength;
    *pos = 0;
    remaining -= nameLength + 1;
    if (value == nullptr)
        return true;
    if (remaining < valueLength + 2)
        return false;
    *pos++ = ' ';
    std::memcpy(pos, value, size_t(valueLength));
    pos += valueLength;
    *pos = 0;
    remaining -= valueLength + 1;
    return true;
}

bool TComposeMacro::Item(const char* name, int, const char* value, int)
{
    // Keeps the last entry free for the {null, null} terminator that ShaderDefToMacro writes.
    if (remaining < 2)
        return false;
    pos->Name = name;
    pos->Definition = value ? value : "1";
    ++pos;
    --remaining;
    return true;
}

int ShaderDefToMacro(const TShaderDef& def, D3DXMACRO* macros, int room)
{
    if (macros == nullptr || room <= 0)
        return 0;
    TComposeMacro composer{macros, room};
    if (!ProcessShaderDef(def, composer, false))
    {
        macros[0] = {nullptr, nullptr}; // no partial array is handed on
        return 0;
    }
    composer.pos->Name = nullptr;
    composer.pos->Definition = nullptr;
    // The count includes the terminator: three items return 4, with macros[3] as {null, null}.
    return int(composer.pos - macros) + 1;
}

bool ShaderDefToString(const TShaderDef& def, char* buffer, int size, bool skipHardware)
{
    if (buffer == nullptr || size <= 0)
        return false;
    // Emptied before composing, so a definition with no items, or a failure on the first item,
    // leaves an empty string.
    buffer[0] = 0;
    TComposeString composer{buffer, size};
    return ProcessShaderDef(def, composer, skipHardware);
}

namespace
{

bool MatchRules(const TBitRule* rules, int count, const std::string& token, uint32_t& word)
{
    for (int i = 0; i < count; ++i)
        if (token.size() == size_t(rules[i].nameLength) && token == rules[i].name)
        {
            word |= rules[i].value;
            return true;
        }
    return false;
}

} // namespace

bool StringToShaderDef(const char* text, TShaderDef& def)
{
    // Cleared first, so def is the default definition whenever false is returned.
    def = TShaderDef();
    const char* bar = text ? std::strchr(text, '|') : nullptr;
    if (bar == nullptr)
        return false;

    std::string defines;
    while (bar != nullptr)
    {
        const char* next = std::strchr(bar + 1, '|');
        const std::string token = next ? std::string(bar + 1, next) : std::string(bar + 1);
        bar = next;

        // hardware and pass are 16-bit, so they are matched through 32-bit copies and then
        // narrowed back.
        uint32_t hardware = def.hardware, pass = def.pass;
        if (MatchRules(s_HardwareRules, NumHardwareRules, token, hardware))
        {
            def.hardware = uint16_t(hardware);
            continue;
        }
        // Each table's rows are tried in order, and the first row whose full name equals the token
        // wins; its value is ORed in and nothing is cleared.
        if (MatchRules(s_FeatureRules, NumFeatureRules, token, def.features) ||
            MatchRules(s_GeometryRules, NumGeometryRules, token, def.geometry))
            continue;
        if (MatchRules(s_PassRules, NumPassRules, token, pass))
        {
            def.pass = uint16_t(pass);
            continue;
        }
        int number = 0;
        // Stored as count minus one in bits 24 and up: "MAX_INST 4" sets 0x03000000, which
        // ProcessShaderDef turns back into 4. A rejected count is dropped rather than kept as an
        // extra define.
        if (token.rfind("MAX_INST ", 0) == 0 && IsNumber(token.c_str() + 9, number))
        {
            // Counts outside the number texts would spill into the other geometry bits or read past them.
            if (number < 2 || number > 39)
            {
                DbgCat_Shader.Error("Shader definition: MAX_INST %d outside 2..39 ignored", number);
                continue;
            }
            def.geometry |= uint32_t(number - 1) << 24;
            continue;
        }
        if (token.rfind("POINTLIGHTS ", 0) == 0 && IsNumber(token.c_str() + 12, number))
        {
            if (number > 15)
            {
                DbgCat_Shader.Error("Shader definition: POINTLIGHTS %d outside 0..15 ignored", number);
                continue;
            }
            // The count goes into bits 5..8 of pass, so "POINTLIGHTS 3" ORs in 0x60.
            def.pass = uint16_t(def.pass | (number << 5));
            continue;
        }
        if (token.size() > 1 && token[0] == 'V')
        {
            const int count = GetShaderVertexFormatCount();
            int row = -1;
            // The field holds rows 0..30 as 1..31, hence the cap at 31. The first row whose
            // identifier agrees with the text after "V", over the token's length, wins. A "V"
            // token that names no row falls through to the extra defines.
            for (int i = 0; i < count && i < 31 && row < 0; ++i)
                if (std::strncmp(GetShaderVertexFormatID(i), token.c_str() + 1, token.size() - 1) == 0)
                    row = i;
            if (row >= 0)
            {
                def.geometry |= uint32_t(row + 1) << 7;
                continue;
            }
        }
        // The joined defines, counting each "|" and room for a terminator, stay under 2048
        // characters. A token that would reach the limit is dropped, and later shorter tokens may
        // still fit.
        if (defines.size() + token.size() + 1 >= size_t(ShaderDefinesBufferSize))
        {
            DbgCat_Shader.Error("Shader definition: defines beyond %d characters dropped", ShaderDefinesBufferSize);
            continue;
        }
        defines += '|';
        defines += token;
    }
    if (!defines.empty())
        def.defines = YOK::StrID(defines.c_str());
    return true;
}

} // namespace QV

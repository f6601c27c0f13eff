#pragma once

// Shader definitions: the bit words that pick one variant of an effect file, and their three other forms
// (the macro array handed to the effect compiler, the "|NAME|NAME VALUE" string of shader lists, and back).

#include <d3dx9core.h>

#include "crDebug.h"
#include "crStrID.h"

#include <cstdint>

namespace QV
{

// Log category of the shader module.
extern YOK::Debug::Category DbgCat_Shader;

struct TShaderDef
{
    YOK::StrID defines;     // "" or tokens each introduced by "|": NAME or "NAME VALUE"
    uint32_t features = 0;  // material features (low half of the materials' flags)
    uint32_t geometry = 0;  // vertex layout, skinning, instancing
    uint16_t pass = 0;      // pass options and point-light count
    uint16_t hardware = 0;  // GPU profile, shadow technique, depth format; set by the shader cache

    bool operator==(const TShaderDef& o) const
    {
        return defines == o.defines && features == o.features && geometry == o.geometry && pass == o.pass &&
               hardware == o.hardware;
    }
    bool operator!=(const TShaderDef& o) const { return !(*this == o); }
};
static_assert(sizeof(TShaderDef) == 24);

// One row of the rule tables: applies when (word & mask) == value. A null define is the macro value "1" and
// no value in the string form; rows spelled "NAME VALUE" only serve reading strings back.
struct TBitRule
{
    const char* name;
    int nameLength;
    uint32_t value;
    uint32_t mask;
    const char* define;
};

inline constexpr int NumHardwareRules = 10;
inline constexpr int NumFeatureRules = 38;
inline constexpr int NumGeometryRules = 11;
inline constexpr int NumPassRules = 4;
extern const TBitRule s_HardwareRules[NumHardwareRules];
extern const TBitRule s_FeatureRules[NumFeatureRules];
extern const TBitRule s_GeometryRules[NumGeometryRules];
extern const TBitRule s_PassRules[NumPassRules];
// "0" ... "39".
extern const char* const s_pNumbers[40];

// Bits the shader cache and the materials name.
enum : uint32_t
{
    SD_FEATURE_GLOSSMAP = 0x8,
    SD_FEATURE_GLOSSMAP2 = 0x10,
    SD_FEATURE_SOFTSHADOWS = 0x2000000,
    SD_FEATURE_LINEAR_COLOR = 0x4000000,
    SD_FEATURE_RT_SHADOWMAP = 0x10000000,
    SD_FEATURE_RT_ZBUFFER = 0x20000000,
    SD_GEOMETRY_VF_MASK = 0xF80,
    SD_PASS_POINTLIGHTS_MASK = 0x1E0,
};

// Largest NAME or VALUE of an extra define, and the room for the extra defines read from a string.
inline constexpr int ShaderDefineTextMax = 255;
inline constexpr int ShaderDefinesBufferSize = 2048;

// Fills up to room entries, the last one {null, null}; returns the count with the terminator, 0 when they do
// not fit or an extra define is too long. The texts are interned and stay valid.
int ShaderDefToMacro(const TShaderDef& def, D3DXMACRO* macros, int room);
// The string form, always terminated; false when the buffer is too small (the items until then stay).
bool ShaderDefToString(const TShaderDef& def, char* buffer, int size, bool skipHardware);
// Clears def and reads the string form; false only when the text has no "|". Unknown tokens become extra
// defines.
bool StringToShaderDef(const char* text, TShaderDef& def);

// The model layer's vertex-format identifiers (the "V" item); the engine's eleven rows until it registers its
// own table. A null function restores them.
using VertexFormatIDFunc = const char* (*)(int row);
void SetShaderVertexFormats(int count, VertexFormatIDFunc id);
int GetShaderVertexFormatCount();
const char* GetShaderVertexFormatID(int row);

// The walk behind both composers: items in composition order, each a name (with its length) and a value
// (null: none in the string form, "1" as a macro).
template <class TComposer> bool ProcessShaderDef(const TShaderDef& def, TComposer& composer, bool skipHardware);

struct TComposeString
{
    char* pos;
    int remaining;
    bool Item(const char* name, int nameLength, const char* value, int valueLength);
};

struct TComposeMacro
{
    D3DXMACRO* pos;
    int remaining;
    bool Item(const char* name, int nameLength, const char* value, int valueLength);
};

} // namespace QV

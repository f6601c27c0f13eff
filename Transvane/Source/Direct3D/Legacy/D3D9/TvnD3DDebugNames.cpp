/*
 * Turns fixed-function enum values into readable strings for logs. Texture operations and compare
 * functions are looked up in tables indexed by value minus one; a texture argument is decoded from
 * its register-select bits and modifier flags into a short expression.
 */
#include "Direct3D/Legacy/D3D9/TvnD3DDebugNames.h"

#include <cstdio>

namespace
{
// Looked up by op - 1, so the entries must keep the order of the enum, whose first value is 1.
const char* const kTextureOps[] = {
    "TVNXTOP_DISABLE",
    "TVNXTOP_SELECTARG1",
    "TVNXTOP_SELECTARG2",
    "TVNXTOP_MODULATE",
    "TVNXTOP_MODULATE2X",
    "TVNXTOP_MODULATE4X",
    "TVNXTOP_ADD",
    "TVNXTOP_ADDSIGNED",
    "TVNXTOP_ADDSIGNED2X",
    "TVNXTOP_SUBTRACT",
    "TVNXTOP_ADDSMOOTH",
    "TVNXTOP_BLENDDIFFUSEALPHA",
    "TVNXTOP_BLENDTEXTUREALPHA",
    "TVNXTOP_BLENDFACTORALPHA",
    "TVNXTOP_BLENDTEXTUREALPHAPM",
    "TVNXTOP_BLENDCURRENTALPHA",
    "TVNXTOP_PREMODULATE",
    "TVNXTOP_MODULATEALPHA_ADDCOLOR",
    "TVNXTOP_MODULATECOLOR_ADDALPHA",
    "TVNXTOP_MODULATEINVALPHA_ADDCOLOR",
    "TVNXTOP_MODULATEINVCOLOR_ADDALPHA",
    "TVNXTOP_BUMPENVMAP",
    "TVNXTOP_BUMPENVMAPLUMINANCE",
    "TVNXTOP_DOTPRODUCT3",
    "TVNXTOP_MULTIPLYADD",
    "TVNXTOP_LERP",
};
// Same scheme as the texture ops: value 1 maps to the first entry, so the order must match the
// enum.
const char* const kCompareFunctions[] = {"TVNXCMP_NEVER",   "TVNXCMP_LESS",     "TVNXCMP_EQUAL",
                                         "TVNXCMP_LESSEQUAL", "TVNXCMP_GREATER", "TVNXCMP_NOTEQUAL",
                                         "TVNXCMP_GREATEREQUAL", "TVNXCMP_ALWAYS"};
} // namespace

const char* TvnD3DTEXTUREOPtoString(DWORD op)
{
    // Zero and anything above 26 fall outside the table and get the fixed unknown text instead of
    // reading past it.
    return op >= 1 && op <= 26 ? kTextureOps[op - 1] : "Unknown D3DTEXTUREOP";
}

const char* TvnD3DCMPFUNCtoString(DWORD func)
{
    return func >= 1 && func <= 8 ? kCompareFunctions[func - 1] : "Unknown D3DCMPFUNC";
}

std::string TvnD3DTAtoString(DWORD arg, int index)
{
    // Bit 0x10 adds a "1 - " prefix and bit 0x20 a ".aaa" suffix; for example arg 0x12 with index
    // 3 gives "1 - t3".
    const char* prefix = (arg & 0x10) != 0 ? "1 - " : "";
    const char* suffix = (arg & 0x20) != 0 ? ".aaa" : "";
    const char* name;
    bool indexed = false;
    // The low four bits pick the register; only cases 2 and 6 print the caller's index after the
    // name.
    switch (arg & 0xF)
    {
    case 0: name = "diffuse"; break;
    case 1: name = "current"; break;
    case 2:
        name = "t";
        indexed = true;
        break;
    case 3: name = "tfactor"; break;
    case 4: name = "specular"; break;
    case 5: name = "temp"; break;
    case 6:
        name = "c";
        indexed = true;
        break;
    default: name = "<<UNKNOWNW>>"; break;
    }
    char text[256];
    if (indexed)
        std::snprintf(text, sizeof(text), "%s%s%d%s", prefix, name, index, suffix);
    else
        std::snprintf(text, sizeof(text), "%s%s%s", prefix, name, suffix);
    // The stack buffer is copied into the returned std::string here; snprintf has already cut
    // anything longer than 255 characters.
    return text;
}

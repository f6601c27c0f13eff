#pragma once

// Tokens of shader-model 1-3 bytecode for tests: version, instruction, parameter and declaration tokens.
#include <windows.h>

#include <cstring>

namespace TvnShaderAssembler
{
enum SmRegister : unsigned
{
    kSmTemp = 0,
    kSmInput = 1,
    kSmConst = 2,
    kSmAddr = 3,
    kSmTexture = 3,
    kSmRastOut = 4,
    kSmAttrOut = 5,
    kSmTexCrdOut = 6,
    kSmConstInt = 7,
    kSmColorOut = 8,
    kSmDepthOut = 9,
    kSmSampler = 10,
    kSmConstBool = 14,
    kSmLoop = 15,
    kSmMisc = 17,
    kSmLabel = 18,
    kSmPredicate = 19,
};

constexpr DWORD kSmEnd = 0xFFFF;

constexpr DWORD SmVS(unsigned major, unsigned minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr DWORD SmPS(unsigned major, unsigned minor) { return 0xFFFF0000u | (major << 8) | minor; }
// An instruction token; `length` counts the tokens that follow (0 for shader model 1).
constexpr DWORD SmOp(unsigned opcode, unsigned length, unsigned control = 0)
{
    return opcode | (control << 16) | (length << 24);
}
constexpr DWORD SmRegBits(unsigned type, unsigned number)
{
    return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | (number & 0x7FF);
}
// A destination: write mask bits 16-19, result modifier bits 20-23 (1 saturate), shift bits 24-27.
constexpr DWORD SmDst(unsigned type, unsigned number, unsigned mask = 0xF, unsigned saturate = 0, unsigned shift = 0)
{
    return SmRegBits(type, number) | (mask << 16) | (saturate << 20) | (shift << 24);
}
// A source: swizzle bits 16-23 (0xE4 identity), modifier bits 24-27, relative-address bit 13.
constexpr DWORD SmSrc(unsigned type, unsigned number, unsigned swizzle = 0xE4, unsigned modifier = 0,
                    bool relative = false)
{
    return SmRegBits(type, number) | (swizzle << 16) | (modifier << 24) | (relative ? 1u << 13 : 0);
}
constexpr DWORD SmDcl(unsigned usage, unsigned index = 0) { return 0x80000000u | usage | (index << 16); }
constexpr DWORD SmDclSampler(unsigned textureType) { return 0x80000000u | (textureType << 27); }
inline DWORD SmF(float value)
{
    DWORD word;
    std::memcpy(&word, &value, 4);
    return word;
}
// Swizzles that replicate one component.
constexpr unsigned kSmXXXX = 0x00;
constexpr unsigned kSmYYYY = 0x55;
} // namespace TvnShaderAssembler

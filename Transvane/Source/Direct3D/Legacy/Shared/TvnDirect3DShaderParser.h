#pragma once

#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Register types of shader-model 1-3 parameter tokens.
enum _TVNXSHADER_PARAM_REGISTER_TYPE : unsigned int
{
    TVNXSPR_TEMP = 0,
    TVNXSPR_INPUT = 1,
    TVNXSPR_CONST = 2,
    TVNXSPR_ADDR = 3,
    TVNXSPR_TEXTURE = 3,
    TVNXSPR_RASTOUT = 4,
    TVNXSPR_ATTROUT = 5,
    TVNXSPR_TEXCRDOUT = 6,
    TVNXSPR_OUTPUT = 6,
    TVNXSPR_CONSTINT = 7,
    TVNXSPR_COLOROUT = 8,
    TVNXSPR_DEPTHOUT = 9,
    TVNXSPR_SAMPLER = 10,
    TVNXSPR_CONST2 = 11,
    TVNXSPR_CONST3 = 12,
    TVNXSPR_CONST4 = 13,
    TVNXSPR_CONSTBOOL = 14,
    TVNXSPR_LOOP = 15,
    TVNXSPR_TEMPFLOAT16 = 16,
    TVNXSPR_MISCTYPE = 17,
    TVNXSPR_LABEL = 18,
    TVNXSPR_PREDICATE = 19,
};

enum _TVNXSHADER_COMPARISON : unsigned int
{
    TVNXSPC_RESERVED0 = 0,
    TVNXSPC_GT = 1,
    TVNXSPC_EQ = 2,
    TVNXSPC_GE = 3,
    TVNXSPC_LT = 4,
    TVNXSPC_NE = 5,
    TVNXSPC_LE = 6,
};

struct shaderOpcode_t
{
    const char* name;
    unsigned int operandCount;
    unsigned int opcode;
};

// A small reader of shader-model 1-3 bytecode: keeps a copy of the tokens and the version, decodes token
// fields, finds opcode descriptions and disassembles instructions.
class TvnDirect3DShaderParser
{
  public:
    // Copies the shader as far as TvnGetShaderSize measures it within `byteLimit`. A first token that is not a
    // version token, or a stream without its end token inside the limit, leaves the copy empty.
    void SetBinary(const unsigned int* tokens, size_t byteLimit = kTvnUnknownShaderSize);

    static unsigned int GetOpcodeFromToken(unsigned int token) { return token & 0xFFFF; }
    static unsigned int GetOpcodeLengthFromToken(unsigned int token) { return (token >> 24) & 0xF; }
    static unsigned int GetComparisonFromToken(unsigned int token) { return (token >> 16) & 0x7; }
    static unsigned int GetRegType(unsigned int token) { return ((token >> 28) & 0x7) | ((token >> 8) & 0x18); }
    static unsigned int GetRegNum(unsigned int token) { return token & 0x7FF; }
    static unsigned int MakeSourceOperand(_TVNXSHADER_PARAM_REGISTER_TYPE type, unsigned int number);

    bool FindOpcodeDesc(unsigned int opcode, shaderOpcode_t* out) const;
    static std::string GetWritemaskString(unsigned int token);
    static std::string GetSwizzleString(unsigned int token, bool single);
    // The text of one instruction, version token or end token. A pointer into the parser's copy is read no
    // further than the copy's end; any other pointer is trusted to hold the whole instruction.
    std::string GetOpcodeString(const unsigned int* token) const;
    std::string DasmOperand(unsigned int token, unsigned int relativeToken, bool isDestination,
                            bool* usedRelativeToken) const;
    static const char* GetConditionalNameGLSL(_TVNXSHADER_COMPARISON comparison);

    // Every instruction of the copy, one text each, from the version token to the end token.
    std::vector<std::string> Disassemble() const;

    unsigned int GetMajorVersion() const { return mMajorVersion; }
    unsigned int GetMinorVersion() const { return mMinorVersion; }
    unsigned int GetVersionToken() const { return mVersionToken; }
    bool IsPixelShader() const { return mIsPixelShader; }
    const std::vector<unsigned int>& GetTokens() const { return mTokens; }

  private:
    std::string OpcodeString(const unsigned int* token, size_t available) const;
    const shaderOpcode_t* SelectRow(unsigned int opcode) const;

    unsigned int mMajorVersion = 0;
    unsigned int mMinorVersion = 0;
    unsigned int mVersionToken = 0;
    bool mIsPixelShader = false;
    std::vector<unsigned int> mTokens;
};

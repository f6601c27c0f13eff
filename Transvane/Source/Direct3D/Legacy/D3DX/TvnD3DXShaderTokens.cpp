/*
 * Walks Direct3D 9 shader token streams to find embedded comment blocks and to collect the
 * semantics a shader declares. TvnFindShaderComment steps instruction by instruction over the raw
 * tokens, bounded by a byte limit, and the D3DX entry points either forward to it or read the
 * version word. TvnGetShaderSemantics instead has a parser copy the stream up to its end token. It
 * then reads dcl instructions and, for pixel shaders, colour and depth output writes, filling the
 * caller's TvnShaderSemantics.
 */
#include "Direct3D/Legacy/D3DX/TvnD3DXShaderTokens.h"

#include "Direct3D/Legacy/Shared/TvnDirect3DShaderParser.h"

#include <d3dx9shader.h>

#include <algorithm>

void TvnShaderSemantics::Clear()
{
    inputSemantics.clear();
    inputRegisters.clear();
    outputSemantics.clear();
    outputRegisters.clear();
    samplerSemantics.clear();
    samplerRegisters.clear();
}

HRESULT TvnFindShaderComment(const unsigned* tokens, size_t byteLimit, unsigned fourCC, const void** data,
                             unsigned* size)
{
    if (tokens == nullptr || byteLimit < 4)
        return S_FALSE;
    // The first word must be at least 0xFFFE0000 or have 0x4658 in its upper half; any other
    // stream is not walked and gives S_FALSE.
    if (tokens[0] < 0xFFFE0000u && (tokens[0] >> 16) != 0x4658u)
        return S_FALSE;
    const size_t wordLimit = byteLimit / 4;
    size_t at = 1;
    while (at < wordLimit)
    {
        const unsigned t = tokens[at];
        if ((t & 0xFFFF) == kTvnOpEnd)
            return S_FALSE;
        // A zero length would never advance at, so it ends the walk with S_FALSE.
        const size_t words = TvnShaderInstructionWords(tokens + at, wordLimit - at);
        if (words == 0)
            return S_FALSE;
        // A comment needs its FourCC word to be matched.
        if ((t & 0xFFFF) == kTvnOpComment && words >= 2 && tokens[at + 1] == fourCC)
        {
            if (data != nullptr)
                *data = tokens + at + 2;
            if (size != nullptr)
                *size = unsigned(4 * (words - 1) - 4);
            return D3D_OK;
        }
        at += words;
    }
    return S_FALSE;
}

DWORD WINAPI D3DXGetShaderVersion(const DWORD* function)
{
    return function != nullptr ? function[0] : 0;
}

HRESULT WINAPI D3DXFindShaderComment(const DWORD* function, DWORD fourCC, LPCVOID* data, UINT* size)
{
    // No length is known here, so the walk is bounded only by kTvnUnknownShaderSize.
    return TvnFindShaderComment(function, kTvnUnknownShaderSize, fourCC, data, size);
}

HRESULT TvnGetShaderSemantics(const unsigned* tokens, TvnShaderSemantics& out, size_t byteLimit)
{
    out.Clear();
    if (tokens == nullptr || byteLimit < 4 || !TvnShaderIsBinaryShader(tokens[0]))
        return D3DERR_INVALIDCALL;
    TvnDirect3DShaderParser parser;
    parser.SetBinary(tokens, byteLimit);
    const std::vector<unsigned>& copy = parser.GetTokens();
    // The copy ends with the end token, or is empty when the stream has none within the limit.
    if (copy.size() < 2 || copy[1] == kTvnOpEnd)
        return D3DERR_INVALIDCALL;
    const bool pixel = parser.IsPixelShader();
    const unsigned major = parser.GetMajorVersion();
    bool recorded = false;
    size_t at = 1;
    while (at < copy.size() && (copy[at] & 0xFFFF) != kTvnOpEnd)
    {
        const unsigned t = copy[at];
        const unsigned opcode = t & 0xFFFF;
        const size_t available = copy.size() - at;
        if (opcode == kTvnOpDcl)
        {
            if (available < 3)
                return D3DERR_INVALIDCALL;
            const unsigned declaration = copy[at + 1];
            const unsigned reg = copy[at + 2];
            // Usage comes from the low four bits of the declaration word and the usage index from
            // bits 16 to 19; a declaration word with low bits 5 and bits 16 to 19 holding 2 gives
            // (5, 2).
            const TvnShaderSemantics::Semantic semantic{declaration & 0xF, (declaration >> 16) & 0xF};
            const unsigned number = TvnDirect3DShaderParser::GetRegNum(reg);
            switch (TvnDirect3DShaderParser::GetRegType(reg))
            {
            case TVNXSPR_INPUT:
                out.inputSemantics.push_back(semantic);
                out.inputRegisters.push_back(number);
                recorded = true;
                break;
            case TVNXSPR_OUTPUT:
                out.outputSemantics.push_back(semantic);
                out.outputRegisters.push_back(number);
                recorded = true;
                break;
            case TVNXSPR_SAMPLER:
                out.samplerSemantics.push_back(semantic);
                out.samplerRegisters.push_back(number);
                recorded = true;
                break;
            // Declarations of any other register type record nothing but still consume their three
            // words.
            default: break;
            }
            at += 3;
            continue;
        }
        if (opcode == kTvnOpDefB || opcode == kTvnOpDefI || opcode == kTvnOpDef || opcode == kTvnOpComment)
        {
            const size_t words = TvnShaderInstructionWords(&copy[at], available);
            if (words == 0)
                return D3DERR_INVALIDCALL;
            at += words;
            continue;
        }
        shaderOpcode_t row{};
        if (!parser.FindOpcodeDesc(opcode, &row))
            return D3DERR_INVALIDCALL;
        // Pixel shader instructions other than opcodes 27, 38, 40, 41 and 45 are read as writing
        // the register in their first operand, so a colour or depth output written this way counts
        // even without a dcl. A register number already in outputRegisters, from either kind of
        // output, is not added again.
        if (pixel && opcode != 27 && opcode != 38 && opcode != 40 && opcode != 41 && opcode != 45 && available > 1)
        {
            const unsigned destination = copy[at + 1];
            const unsigned type = TvnDirect3DShaderParser::GetRegType(destination);
            const unsigned number = TvnDirect3DShaderParser::GetRegNum(destination);
            if ((type == TVNXSPR_COLOROUT || type == TVNXSPR_DEPTHOUT) &&
                std::find(out.outputRegisters.begin(), out.outputRegisters.end(), number) == out.outputRegisters.end())
            {
                out.outputSemantics.push_back({type == TVNXSPR_COLOROUT ? 10u : 12u, number});
                out.outputRegisters.push_back(number);
                recorded = true;
            }
        }
        // From major version 2 the instruction token carries its own length; older shaders take
        // the operand count from the opcode table row.
        at += 1 + (major >= 2 ? TvnDirect3DShaderParser::GetOpcodeLengthFromToken(t) : row.operandCount);
    }
    return recorded ? D3D_OK : D3DERR_INVALIDCALL;
}

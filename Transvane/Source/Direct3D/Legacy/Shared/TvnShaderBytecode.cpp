/*
 * Classifies shader streams by their first token and measures them by walking their instructions,
 * with every read bounded by the caller's limit. TvnGetShaderSize steps over each instruction by
 * the count TvnShaderInstructionWords gives until it meets the end token.
 */
#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <cstring>

bool TvnShaderIsBinaryPixelShader(unsigned int token)
{
    return token >= 0xFFFF0000u;
}

bool TvnShaderIsBinaryShader(unsigned int token)
{
    return token >= 0xFFFE0000u || token == 0x43425844u;
}

bool TvnShaderIsBinaryEffect(unsigned int token)
{
    return (token >> 16) == 0x4658u;
}

size_t TvnShaderInstructionWords(const unsigned int* token, size_t available)
{
    if (available == 0)
        return 0;
    const unsigned int t = token[0];
    size_t words;
    switch (t & 0xFFFF)
    {
    case kTvnOpDcl:
    case kTvnOpDefB: words = 3; break;
    case kTvnOpDefI:
    case kTvnOpDef: words = 6; break;
    // The comment length sits in bits 16-30, so a comment token with length 2 takes 3 words.
    case kTvnOpComment: words = 1 + size_t((t >> 16) & 0x7FFF); break;
    case kTvnOpEnd: words = 1; break;
    default:
        // Bits 24-27 hold the operand count, so a length of 3 gives 4 words.
        if (const unsigned length = (t >> 24) & 0xF; length != 0)
            words = 1 + size_t(length);
        else
        {
            // Shader model 1: the operand tokens carry the top bit.
            words = 1;
            // Counts operand words until one lacks the top bit or the available words run out.
            while (words < available && (token[words] & 0x80000000u) != 0)
                ++words;
        }
        break;
    }
    // An instruction claiming more words than remain gives 0, which stops the caller's walk.
    return words <= available ? words : 0;
}

size_t TvnGetShaderSize(const unsigned int* tokens, size_t byteLimit)
{
    if (tokens == nullptr || byteLimit < 4)
        return 0;
    const char* text = reinterpret_cast<const char*>(tokens);
    if (byteLimit >= 5 && std::memcmp(text, "!!ARB", 5) == 0)
    {
        const size_t length = strnlen(text, byteLimit);
        // The text must hold its terminating NUL inside the limit, and the size counts that NUL.
        return length < byteLimit ? length + 1 : 0;
    }
    const unsigned int first = tokens[0];
    // Accepts the same first tokens as TvnShaderIsBinaryShader, plus effects.
    if (first < 0xFFFE0000u && first != 0x43425844u && (first >> 16) != 0x4658u)
        return 0;
    const size_t wordLimit = byteLimit / 4;
    // Word 0 is the version token, so the walk starts at word 1; a stream of just {version, end}
    // measures 8 bytes.
    size_t at = 1;
    while (at < wordLimit)
    {
        // The low 16 bits are tested too, so any token whose opcode field is 0xFFFF ends the
        // stream.
        if (tokens[at] == kTvnOpEnd || (tokens[at] & 0xFFFF) == kTvnOpEnd)
            return (at + 1) * 4;
        const size_t words = TvnShaderInstructionWords(tokens + at, wordLimit - at);
        if (words == 0)
            return 0;
        at += words;
    }
    // The words ran out before an end token.
    return 0;
}

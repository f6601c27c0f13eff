#pragma once

#include <cstddef>
#include <cstdint>

// Recognising and measuring shader token streams by their first token.
bool TvnShaderIsBinaryPixelShader(unsigned int token);
bool TvnShaderIsBinaryShader(unsigned int token);
bool TvnShaderIsBinaryEffect(unsigned int token);

// No limit: the stream is trusted to end with its end token.
inline constexpr size_t kTvnUnknownShaderSize = SIZE_MAX;

// Bytes of a token stream up to and including its end token (0xFFFF); an ARB program text measures its
// length plus one. 0 for a stream that is not a shader, or whose walk would pass `byteLimit` before the end
// token: every word read lies within the first `byteLimit` bytes.
size_t TvnGetShaderSize(const unsigned int* tokens, size_t byteLimit = kTvnUnknownShaderSize);

// Words one instruction token and its operands occupy when `available` words follow the stream position (the
// token included): dcl and defb 3, defi and def 6, a comment 1 plus its length, otherwise 1 plus the
// length field, or for shader model 1 the token and every following operand token (top bit set). 0 when
// the instruction does not fit.
size_t TvnShaderInstructionWords(const unsigned int* token, size_t available);

// Shader-model instruction opcodes and tokens read by several readers.
enum : unsigned int
{
    kTvnOpDcl = 31,
    kTvnOpDefB = 47,
    kTvnOpDefI = 48,
    kTvnOpDef = 81,
    kTvnOpComment = 0xFFFE,
    kTvnOpEnd = 0xFFFF,
};

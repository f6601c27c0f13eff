// Feeds arbitrary bytes to the shader reflection as a DXBC container, walks everything it built, and decodes
// every operand position of the instruction stream it accepted.

#include "Direct3D/D3D10/TvnD3D10ShaderReflection.h"
#include "Direct3D/D3D11/TvnD3D11ShaderReflection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Depth is capped at 64 against self-referencing types. Members end at the first null from
// GetMemberTypeByIndex, not at the count in desc.
void WalkType(ID3D11ShaderReflectionType* type, unsigned depth)
{
    if (type == nullptr || depth > 64)
        return;
    D3D11_SHADER_TYPE_DESC desc;
    type->GetDesc(&desc);
    for (UINT i = 0; ID3D11ShaderReflectionType* member = type->GetMemberTypeByIndex(i); ++i)
    {
        // strlen forces a read up to the terminator of each member name.
        if (const char* name = type->GetMemberTypeName(i))
            (void)std::strlen(name);
        WalkType(member, depth + 1);
    }
}

void WalkReflection(TvnD3D11ShaderReflection& reflection)
{
    D3D11_SHADER_DESC desc;
    reflection.GetDesc(&desc);
    if (desc.Creator)
        (void)std::strlen(desc.Creator);
    // Buffers and variables are walked until the reflection returns null, whatever counts the
    // description claims.
    for (UINT i = 0; ID3D11ShaderReflectionConstantBuffer* buffer = reflection.GetConstantBufferByIndex(i); ++i)
    {
        D3D11_SHADER_BUFFER_DESC bufferDesc;
        buffer->GetDesc(&bufferDesc);
        for (UINT v = 0; ID3D11ShaderReflectionVariable* variable = buffer->GetVariableByIndex(v); ++v)
        {
            D3D11_SHADER_VARIABLE_DESC variableDesc;
            variable->GetDesc(&variableDesc);
            if (variableDesc.Name)
                reflection.GetVariableByName(variableDesc.Name);
            // Only the last byte is read: enough to fault when the claimed Size runs past the
            // default value's storage.
            if (variableDesc.DefaultValue && variableDesc.Size)
            {
                volatile uint8_t last = static_cast<const uint8_t*>(variableDesc.DefaultValue)[variableDesc.Size - 1];
                (void)last;
            }
            WalkType(variable->GetType(), 0);
        }
    }
    D3D11_SHADER_INPUT_BIND_DESC binding;
    // A by-name lookup overwrites binding, but the loop goes on by index, so every binding is
    // still visited.
    for (UINT i = 0; reflection.GetResourceBindingDesc(i, &binding) == S_OK; ++i)
        if (binding.Name)
            reflection.GetResourceBindingDescByName(binding.Name, &binding);
    D3D11_SIGNATURE_PARAMETER_DESC element;
    // Every element kept holds values its enumerations can hold.
    auto check = [](const D3D11_SIGNATURE_PARAMETER_DESC& e) {
        (void)std::strlen(e.SemanticName);
        if (e.ComponentType > D3D_REGISTER_COMPONENT_FLOAT32 || e.SystemValueType > 127 || e.MinPrecision > 255)
            __builtin_trap();
    };
    for (UINT i = 0; reflection.GetInputParameterDesc(i, &element) == S_OK; ++i)
        check(element);
    for (UINT i = 0; reflection.GetOutputParameterDesc(i, &element) == S_OK; ++i)
        check(element);
    // The flag is set before the identifier look-ups so that they run on the reflection-identifier
    // path, each at register 0 with the default precision.
    reflection.SetFlag(TvnD3DShaderReflection::kFlagUseReflectionIdentifiers, true);
    for (uint32_t type : {6u, 7u, 8u, 30u})
        reflection.GetOperandIdentifier(type, 0, kTvnMinPrecisionDefault);
    // End-of-translation calls in the order a translation would make them, run on whatever the
    // reflection accepted.
    reflection.DumpState();
    reflection.TranslationFinished();
    reflection.RegenerateRDEFInfo();
}

// The instruction stream of an accepted shader chunk: every instruction's operands decoded within it.
void WalkInstructions(const TvnD3DShaderReflection& reflection)
{
    for (const TvnDXBCChunk& chunk : reflection.GetChunks())
    {
        // Only instruction chunks are walked. Fewer than 8 bytes cannot hold the version and
        // length tokens.
        if (chunk.code != TvnDXBC::MakeFourCC('S', 'H', 'E', 'X') && chunk.code != TvnDXBC::MakeFourCC('S', 'H', 'D', 'R'))
            continue;
        if (chunk.size < 8)
            continue;
        std::vector<unsigned int> tokens(chunk.size / 4);
        std::memcpy(tokens.data(), chunk.data, tokens.size() * 4);
        // Token 1 is the declared length in tokens, clamped to what the chunk holds: a 40-byte
        // chunk declaring 100 gives total 10.
        const size_t total = tokens.size() >= 2 ? std::min<size_t>(tokens[1], tokens.size()) : 0;
        // Instructions start after the version and length tokens.
        size_t position = 2;
        while (position < total)
        {
            const unsigned int* instruction = tokens.data() + position;
            const size_t available = total - position;
            // Opcode type 53 is stopped with fewer than two tokens left before its size is read,
            // and its body is not decoded as operands.
            if (TvnD3DShaderReflection::GetOpcodeType(instruction[0]) == 53 && available < 2)
                return;
            const uint32_t length = TvnD3DShaderReflection::GetOpcodeSize(instruction);
            // A zero length would never advance and a long one would overrun. Either ends the
            // whole walk, later chunks included.
            if (length == 0 || length > available)
                return;
            if (TvnD3DShaderReflection::GetOpcodeType(instruction[0]) != 53)
            {
                size_t at = 1;
                // Extended opcode tokens are skipped while the previous token has bit 31 set: an
                // opcode with bit 31 and one extension without it leaves at at 2.
                for (unsigned previous = instruction[0]; (previous & 0x80000000u) && at < length; previous = instruction[at - 1])
                    ++at;
                for (uint32_t operand = 0; at < length; ++operand)
                {
                    const TvnDXBCShaderOperand decoded(instruction + at, unsigned(length - at));
                    TvnD3DShaderReflection::GetOperandType(instruction[0], operand);
                    TvnD3DShaderReflection::GetSwizzleString(instruction[at]);
                    if (!decoded.IsValid())
                        break;
                    decoded.GetString(-1, 0);
                    at += TvnDXBC::GetOperandSizeChecked(instruction + at, length - at);
                }
            }
            position += length;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // AddRef before InitReflectionData gives the single reference that Release below frees.
    auto* reflection = new TvnD3D11ShaderReflection(nullptr, data, static_cast<unsigned long>(size));
    reflection->AddRef();
    reflection->InitReflectionData();
    WalkReflection(*reflection);
    WalkInstructions(*reflection);
    reflection->Release();

    // The same bytes go through the older reflection too, which only builds and reports its
    // description.
    auto* reflection10 = new TvnD3D10ShaderReflection(nullptr, data, static_cast<unsigned long>(size));
    reflection10->AddRef();
    reflection10->InitReflectionData();
    D3D10_SHADER_DESC desc;
    reflection10->GetDesc(&desc);
    reflection10->Release();
    return 0;
}

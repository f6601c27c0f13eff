#pragma once

#include <cstdint>
#include <string>

class TvnDirect3DShaderTranslator;

// A literal constant of a shader (def, defi or defb): its kind, register and values as written.
struct TvnShaderLiteral
{
    enum Kind : uint32_t
    {
        kNone = 0,
        kBoolean = 1,
        kInteger = 2,
        kFloat = 3,
    };

    uint32_t kind = kNone;
    int registerNumber = 0;
    float values[4] = {};
    int32_t intValues[4] = {};
    bool boolValue = false;

    const float* GetValueF() const { return values; }
    // The constant's declaration in the translator's language; empty for an unknown kind.
    std::string GetDeclaration(const TvnDirect3DShaderTranslator& translator) const;
};

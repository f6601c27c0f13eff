#pragma once

#include "COM/CBrixIUnknown.h"
#include "Device/Vodir3DStateDesc.h"
#include "Device/Vodir3DStates.h"
#include "Direct3D/Legacy/D3DX/TvnD3DXFVF.h"

#include <tsl/hopscotch_map.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TvnDirect3DDevice;

using TvnDeclType = uint32_t;

// A vertex layout shared by the Direct3D front ends: the elements, their 3D-device input records, the facts
// the fixed-function pipeline needs, and one 3D-device vertex array per shader input signature.
class TvnDirect3DVertexDeclaration : public CBrixIUnknownMTNoCS
{
  public:
    using ShaderInputs = tsl::hopscotch_map<unsigned short, unsigned>;
    static constexpr uint32_t kNoFixedFunctionIndex = 256;
    static constexpr uint16_t kMissingInputFormat = 42; // four 8-bit unsigned normalized

    // From elements ending with D3DDECL_END.
    TvnDirect3DVertexDeclaration(TvnDirect3DDevice& device, const _TVNXVERTEXELEMENT* elements);
    TvnDirect3DVertexDeclaration(TvnDirect3DDevice& device, unsigned fvf);
    // From a Direct3D 8 declaration token stream.
    TvnDirect3DVertexDeclaration(TvnDirect3DDevice& device, const unsigned* tokens, bool hasShaderFunction);
    ~TvnDirect3DVertexDeclaration() override;

    void InitDeclaration(const _TVNXVERTEXELEMENT* elements);

    // The vertex array for a shader reading `shaderInputs` ((usage << 8 | index) → location), cached under
    // `key`; missingInputs is the number of inputs the declaration does not feed.
    Vodir3DVertexArray* GetK3DVertexArray(const ShaderInputs& shaderInputs, unsigned long long key,
                                          unsigned& missingInputs);
    Vodir3DVertexArray* GetK3DVertexArrayFF();
    // The input records GetK3DVertexArray builds for a signature, and the number of missing inputs.
    std::vector<Vodir3DVertexInputDesc> BuildInputRecords(const ShaderInputs& shaderInputs, unsigned& missing) const;
    std::vector<Vodir3DVertexInputDesc> BuildInputRecordsFF() const;
    size_t GetCachedVertexArrayCount() const { return mVertexArrays.size(); }

    static unsigned GetNumElementsForType(TvnDeclType type);
    static uint16_t GetFormatForType(TvnDeclType type);
    static uint32_t GetFixedFunctionIndex(const _TVNXVERTEXELEMENT& element);

    TvnDirect3DDevice& mDevice;
    std::vector<_TVNXVERTEXELEMENT> mElements;
    std::vector<std::pair<uint16_t, uint32_t>> mElementFormats;
    tsl::hopscotch_map<uint64_t, std::unique_ptr<Vodir3DVertexArray>> mVertexArrays{16};
    tsl::hopscotch_map<uint64_t, uint32_t> mMissingInputCounts{16};
    std::vector<Vodir3DVertexInputDesc> mInputElements;
    bool mFixedFunctionUsable = false;
    uint32_t mFVF = 0xFFFFFFFF;
    uint64_t mHash = 0;
    int32_t mColor0Element = -1;
    int32_t mColor1Element = -1;
    bool mPreTransformed = false;
    bool mHasNormal = false;
    uint32_t mTexCoordCount = 0;
    uint16_t mHighestStream = 0;

  private:
    Vodir3DVertexArray* CreateVertexArray(const std::vector<Vodir3DVertexInputDesc>& records);
};

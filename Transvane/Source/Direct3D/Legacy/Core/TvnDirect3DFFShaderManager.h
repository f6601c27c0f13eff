#pragma once

#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionShaderSource.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionVertexState.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DShader.h"

#include <tsl/hopscotch_map.h>

#include <array>
#include <cstring>
#include <memory>

class TvnDirect3DDevice;

// Hash and equality of a state record over all its bytes.
template <class State>
struct TvnFixedFunctionStateHash
{
    size_t operator()(const State& state) const;
};
template <class State>
struct TvnFixedFunctionStateEqual
{
    bool operator()(const State& a, const State& b) const { return std::memcmp(&a, &b, sizeof(State)) == 0; }
};

// Generated shaders for draws without a programmable vertex or pixel shader, one per distinct fixed-function
// state, and the fixed-function constant buffers bound at slot 3 of each stage. The same buffers carry the clip
// planes of programmable vertex shaders and the alpha reference and fog of programmable pixel shaders. Used on the
// thread that owns the device; shader and buffer creation take the 3D device's context lock.
class TvnDirect3DFFShaderManager final : public TvnFixedFunctionShaderSource
{
  public:
    static constexpr unsigned kVertexRegisters = 131;
    static constexpr unsigned kPixelRegisters = 20;

    // The vertex shaders' key: the core's fixed-function vertex state and what the generated code also reads
    // of the draw's declaration (its elements, through their hash) and coordinate mode.
    struct VertexKey
    {
        TvnFixedFunctionVertexState state;
        uint64_t declarationHash = 0;
        uint32_t coordinateMode = 0;
        uint32_t reserved = 0;
    };

    explicit TvnDirect3DFFShaderManager(TvnDirect3DDevice& device);
    ~TvnDirect3DFFShaderManager() override;

    // Looks up (or makes) the shaders of the fixed-function stages from the core's keys, hands them out in
    // `shaders` and uploads their constants.
    void Finalize(TvnDirect3DDevice& device, bool vertexStage, bool pixelStage,
                  Vodir3DShader* (&shaders)[Vodir3D::kRenderStageCount]) override;
    // Clip planes of a programmable vertex shader (called with at least one plane enabled).
    void FinalizeVertexShaderConstants();
    // Texture factor, alpha reference, specular, fog and bump registers of the pixel stage.
    void FinalizePixelShaderConstants();

    Vodir3DShader* GetCurrentVertexShader() const { return mCurrentVertexShader; }
    Vodir3DShader* GetCurrentPixelShader() const { return mCurrentPixelShader; }
    size_t GetVertexShaderCount() const { return mVertexShaders.size(); }
    size_t GetPixelShaderCount() const { return mPixelShaders.size(); }
    Vodir3DBuffer* GetVertexConstantBuffer() const { return mVertexConstants.get(); }
    Vodir3DBuffer* GetPixelConstantBuffer() const { return mPixelConstants.get(); }

  private:
    using Register = std::array<float, 4>;
    template <class State>
    using Cache = tsl::hopscotch_map<State, std::unique_ptr<Vodir3DShader>, TvnFixedFunctionStateHash<State>,
                                     TvnFixedFunctionStateEqual<State>>;

    Vodir3DShader* CreateVertexShader();
    Vodir3DShader* CreatePixelShader();
    void FinalizeVertexShaderConstantsFF();
    void CreateVertexConstantBuffer();
    void CreatePixelConstantBuffer();
    void Upload(bool pixel, unsigned first, unsigned highest, const Register* registers);

    TvnDirect3DDevice& mDevice;
    Cache<VertexKey> mVertexShaders{16};
    Cache<TvnFixedFunctionPixelState> mPixelShaders{16};
    std::unique_ptr<Vodir3DBuffer> mVertexConstants;
    std::unique_ptr<Vodir3DBuffer> mPixelConstants;
    VertexKey mVertexKey;
    TvnFixedFunctionPixelState mPixelState;
    Vodir3DShader* mCurrentVertexShader = nullptr;
    Vodir3DShader* mCurrentPixelShader = nullptr;
};
static_assert(std::has_unique_object_representations_v<TvnDirect3DFFShaderManager::VertexKey>);

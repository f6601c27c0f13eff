#pragma once

#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionVertexState.h"

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DShader.h"

#include <tsl/hopscotch_map.h>

#include <array>
#include <cstring>
#include <memory>

class TvnDirect3DDevice;
class TvnDirect3DPixelShader;
class TvnDirect3DVertexDeclaration;
class TvnDirect3DVertexShader;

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
class TvnDirect3DFFShaderManager
{
  public:
    static constexpr unsigned kVertexRegisters = 131;
    static constexpr unsigned kPixelRegisters = 20;

    explicit TvnDirect3DFFShaderManager(TvnDirect3DDevice& device);
    virtual ~TvnDirect3DFFShaderManager();

    // Looks up (or makes) the shaders of the stages the draw has no programmable shader for, makes them current
    // and uploads their constants.
    void Finalize(const TvnDirect3DVertexDeclaration* declaration, TvnDirect3DVertexShader* vertexShader,
                  TvnDirect3DPixelShader* pixelShader);
    // Clip planes of a programmable vertex shader (called with at least one plane enabled).
    void FinalizeVertexShaderConstants();
    // Texture factor, alpha reference, specular, fog and bump registers of the pixel stage.
    void FinalizePixelShaderConstants();

    Vodir3DShader* GetCurrentVertexShader() const { return mCurrentVertexShader; }
    Vodir3DShader* GetCurrentPixelShader() const { return mCurrentPixelShader; }
    const TvnFixedFunctionVertexState& GetVertexState() const { return mVertexState; }
    const TvnFixedFunctionPixelState& GetPixelState() const { return mPixelState; }
    size_t GetVertexShaderCount() const { return mVertexShaders.size(); }
    size_t GetPixelShaderCount() const { return mPixelShaders.size(); }
    Vodir3DBuffer* GetVertexConstantBuffer() const { return mVertexConstants.get(); }
    Vodir3DBuffer* GetPixelConstantBuffer() const { return mPixelConstants.get(); }

  private:
    using Register = std::array<float, 4>;
    template <class State>
    using Cache = tsl::hopscotch_map<State, std::unique_ptr<Vodir3DShader>, TvnFixedFunctionStateHash<State>,
                                     TvnFixedFunctionStateEqual<State>>;

    Vodir3DShader* CreateVertexShader(const TvnDirect3DVertexDeclaration* declaration);
    Vodir3DShader* CreatePixelShader();
    void FinalizeVertexShaderConstantsFF();
    void CreateVertexConstantBuffer();
    void CreatePixelConstantBuffer();
    void UpdatePixelState(TvnDirect3DVertexShader* vertexShader);
    void Upload(bool pixel, unsigned first, unsigned highest, const Register* registers);

    TvnDirect3DDevice& mDevice;
    Cache<TvnFixedFunctionVertexState> mVertexShaders{16};
    Cache<TvnFixedFunctionPixelState> mPixelShaders{16};
    std::unique_ptr<Vodir3DBuffer> mVertexConstants;
    std::unique_ptr<Vodir3DBuffer> mPixelConstants;
    TvnFixedFunctionVertexState mVertexState;
    TvnFixedFunctionPixelState mPixelState;
    Vodir3DShader* mCurrentVertexShader = nullptr;
    Vodir3DShader* mCurrentPixelShader = nullptr;
};

#pragma once

#include "Core/Vodir3DTypes.h"

class TvnDirect3DDevice;
class Vodir3DShader;

// Where the draw preparation gets the shaders of the stages that run fixed-function. The fixed-function shader
// manager implements it and is installed on the device core; without one such draws are skipped.
class TvnFixedFunctionShaderSource
{
  public:
    virtual ~TvnFixedFunctionShaderSource() = default;

    // Fills entry 0 of `shaders` when the vertex stage is fixed-function and entry 4 when the pixel stage is,
    // from the core's two keys (GetFixedFunctionVertexState, GetFixedFunctionPixelState) and its matrices, and
    // binds their constants. Runs under the 3D device's context lock at every such draw. An entry left null
    // drops the draw.
    virtual void Finalize(TvnDirect3DDevice& device, bool vertexStage, bool pixelStage,
                          Vodir3DShader* (&shaders)[Vodir3D::kRenderStageCount]) = 0;
};

#pragma once

// The renderer's shader module asks the game's compiled-shader manager through this link.

#include "reShader.h"

class CShaderManagerLink : public QV::ShaderManagerLink
{
  public:
    // The manager's effect, else the engine's built-in one.
    bool HasShader(const char* name, ID3DXBuffer*& buffer) override;
    // The manager's full search (reporting what is missing), else the compile result as it is.
    bool HandleMissingShader(const char* name, ID3DXBuffer* compiled, ID3DXBuffer*& buffer) override;

    // Registers the one link with the renderer.
    static void Install();
};

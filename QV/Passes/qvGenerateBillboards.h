#pragma once

// The device side of the billboard atlas: a 2048 x 2048 target into which every billboard class's static state
// is drawn from eight directions, first in colour, then as normals.

#include "qvBillboardGenerator.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include "crRefCounted.h"

namespace QV
{

class IInstStreamData;
class IRenderQueue;
class Shader;

class AtlasBillboardGenerator : public BillboardGenerator
{
  public:
    ~AtlasBillboardGenerator() override;

    // False (nothing to draw into) when the atlas target cannot be made.
    bool InitGenerator();
    void CloseGenerator();
    int GetRenderTarget() const { return m_target; }
    // The target bound again at close: the gameplay target (the main one unless set).
    void SetGameplayTarget(int index) { m_gameplayTarget = index; }

    // The view of cell `view` for a box centre (cx, cy metres, cz metres) and scales w and I.
    static D3DXMATRIX ViewMatrix(int view, float w, float scaleZ, float cx, float cy, float cz);

  protected:
    bool DrawClass(const YOK::StrID& className, ZEK::Entity& entity, int state, int slot, bool normals) override;

  private:
    YOK::RCPtr<Shader> m_shader;
    IInstStreamData* m_pStream = nullptr;
    IRenderQueue* m_pQueue = nullptr;
    int m_target = -1;
    int m_gameplayTarget = -1;
    bool m_open = false;
    D3DVIEWPORT9 m_savedViewport{};
    D3DVIEWPORT9 m_cellViewport{};
};

} // namespace QV

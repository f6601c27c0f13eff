// A render object that draws nothing, for tests that only move it or queue changes for it.
#pragma once

#include "reRenderObj.h"

namespace qvTests
{
class PlainRenderObj : public QV::IRenderObj
{
  public:
    void SetMaterial(QV::Material*&) override {}
    void PushRenderOps(QV::IRenderQueue&) override {}
    bool HasNoShadow() const override { return true; }
    bool IsShadowCaster() const override { return false; }
    bool IsShadowReceiver() const override { return false; }
    QV::BSphere GetModelBSphere() const override { return {}; }
    QV::AABB GetModelBBox() const override { return {}; }
    size_t GetNumRenderOps() const override { return 0; }
    QV::IRenderOp* GetRenderOp(size_t) override { return nullptr; }
    float GetFinalOpacity() const override { return 1.0f; }
    bool IsSorted() const override { return false; }
    int GetClassID() const override { return 0; }
};
} // namespace qvTests

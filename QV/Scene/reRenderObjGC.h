#pragma once

// Collects render objects a frame may still use: game render objects that were not drawn for a while (or
// lost their game object) and loose objects living only in the terrain's scene graph. Objects are deleted a
// number of frames after their last use, only on the render thread, a bounded slice of each list per frame.

#include "crStatsSender.h"
#include "crSync.h"

#include <cstdint>
#include <vector>

namespace QV
{

class IRenderObj;

// What the collector needs of render objects and of the engine; the engine supplies it.
class RenderObjGCHost
{
  public:
    virtual ~RenderObjGCHost() = default;
    virtual uint32_t GetLastUseFrame(IRenderObj* object) = 0;
    virtual void SetLastUseFrame(IRenderObj* object, uint32_t frame) = 0;
    // Whether a game render object still has its game object.
    virtual bool HasGameObject(IRenderObj* object) = 0;
    // The deleting destructor (a game render object detaches from its game object).
    virtual void DeleteRenderObj(IRenderObj* object) = 0;
    // Takes a loose object out of the current terrain's scene graph; harmless when it is not there.
    virtual void RemoveFromSceneGraph(IRenderObj* object) = 0;
    // The engine's frame count, stamped on newly registered loose objects.
    virtual uint32_t GetNumFrames() = 0;
};

class RenderObjGC : public YOK::StatsSender
{
  public:
    explicit RenderObjGC(RenderObjGCHost& host);
    ~RenderObjGC() override;

    void RegisterGameRenderObj(IRenderObj* object);
    void RegisterRenderObject(IRenderObj* object);
    // Render thread, once per render half; frame is the presented-frame count.
    void Update(uint32_t frame);
    void Clear();

    void OnGetStatistics(float, int, int, char*, unsigned long) override {}

    size_t GetNumGameRenderObjs() const;
    size_t GetNumLooseRenderObjs() const;

    // The frames a used game render object is kept for n registered objects (40, 20, 10, 5 by default).
    static uint32_t KeepFrames(size_t n);
    // The positions examined per call for n game / loose objects.
    static size_t GameBudget(size_t n);
    static size_t LooseBudget(size_t n);

  private:
    RenderObjGCHost& m_host;
    std::vector<IRenderObj*> m_gameObjs;
    std::vector<IRenderObj*> m_looseObjs;
    size_t m_gameCursor = 0;
    size_t m_looseCursor = 0;
    mutable YOK::CCriticalSection m_lock{"RenderObjGC"};
};

} // namespace QV

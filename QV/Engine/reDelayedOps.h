#pragma once

// Changes to render-thread objects queued by other threads and carried out by the render thread at the start
// of its frame half. The lists are double-buffered: producers append to the current buffer while the render
// thread executes the other one. Render objects left behind by game objects go to a single locked list.

#include "qvForward.h"
#include "reLockFlags.h"

#include <cstddef>
#include <cstdint>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class IRenderObj;
class IDelayedRenderOps;
class Material;

// Who owns the source bytes of a queued upload.
enum EDelayLockMem : int
{
    DelayLockKeep = 0, // the caller's; valid until the upload ran
    DelayLockGive = 1, // an array new[]ed by the caller; the lock deletes it
    DelayLockCopy = 2, // copied at queue time into an array the lock owns
};

// One queued buffer upload.
struct TLock
{
    VertexBuffer* pVertexBuffer = nullptr;
    IndexBuffer* pIndexBuffer = nullptr;
    LockFlags flags = LockNoOverwrite;
    uint8_t* pData = nullptr;
    int32_t ownsData = 0;
    int32_t first = 0;
    int32_t count = 0;

    // False while the buffer is busy and force is false; otherwise uploads (the owned data is freed).
    bool Exec(bool force);
    // Frees owned data without uploading.
    void Drop();
    size_t ElementSize() const;
};

// What executing the queues does to the engine's objects; the engine registers itself.
class DelayedOpsTarget
{
  public:
    virtual ~DelayedOpsTarget() = default;
    virtual void KeepRenderObject(ZEK::GameObject*) {}
    virtual void PrecacheRenderObj(ZEK::GameObject*) {}
    virtual void RecreateRenderObj(ZEK::GameObject*) {}
    virtual void SetMaterial(IRenderObj*, Material*) {}
    virtual void SetRenderFlags(IRenderObj*, unsigned) {}
    // The object's cached world matrix from its frame.
    virtual void UpdateTransform(IRenderObj* object);
};

// Null restores the plain target. The target must outlive its registration.
void SetDelayedOpsTarget(DelayedOpsTarget* target);
// Tells whether a buffer is in use by the GPU; null asks the buffer itself.
using BufferBusyProbe = bool (*)(const void* buffer);
void SetBufferBusyProbe(BufferBusyProbe probe);

// Producers.
// Queuing a game object installs the forget link below, so a destroyed object leaves no queued pointer.
void DelayPrecacheRenderObject(ZEK::GameObject* object);
bool IsRecreateRenderObjDelayed(ZEK::GameObject* object);
// DelaySetMaterial and DelaySetRenderFlags (declared with the render objects) reach these queues once the
// queue below is registered with SetDelayedRenderOps.
IDelayedRenderOps& GetDelayedRenderOpsQueue();
void DelayUpdateTransform(IRenderObj* object);
// Drops the queued transform updates of a render object that is being deleted.
void DelayForgetTransforms(IRenderObj* object);
// False when the range lies outside the buffer (nothing is queued; given data is freed).
bool DelayLock(VertexBuffer* buffer, int first, int count, LockFlags flags, void* data, EDelayLockMem mem,
               bool immediate);
bool DelayLock(IndexBuffer* buffer, int first, int count, LockFlags flags, void* data, EDelayLockMem mem,
               bool immediate);
bool DelayLock(VertexBuffer* buffer, LockFlags flags, void* data, EDelayLockMem mem, bool immediate);
bool DelayLock(IndexBuffer* buffer, LockFlags flags, void* data, EDelayLockMem mem, bool immediate);
size_t DelayGetNumLocks();
void DelayRevertLocks(size_t n);
// Drops the queued uploads into a vertex or index buffer range that is about to be freed.
void DelayForgetLocks(const void* buffer);
void DelayKeepRenderObj(ZEK::GameObject* object);
// Drops the queued precache and recreate of a game object that is being destroyed.
void DelayForgetGameObject(ZEK::GameObject* object);

// Consumer (render thread).
bool IsThereDelayedRenderOperations();
void ExecDelayedRenderOperations();
void ReleaseDelayedRenderOperations();
void ExecLocksAndDeletes(bool all);

} // namespace QV

#pragma once

#include "Direct3D/Shared/TvnD3DObject.h"

#include <cstdint>

class TvnD3D1xDevice;
class TvnD3D1xDeviceContext;

// Every Direct3D 10/11 object but the device: it holds its device (or not, for the device's own objects)
// and, on its last release, is handed to the device, which deletes it at once or when its batch has ended.
class TvnD3D1xDeviceChild : public TvnD3DObject
{
  public:
    // Takes the 3D device's context lock for its scope.
    class Vodir3DDeviceStLock
    {
      public:
        explicit Vodir3DDeviceStLock(const TvnD3D1xDeviceChild& child);
        ~Vodir3DDeviceStLock();
        Vodir3DDeviceStLock(const Vodir3DDeviceStLock&) = delete;
        Vodir3DDeviceStLock& operator=(const Vodir3DDeviceStLock&) = delete;

      private:
        const TvnD3D1xDeviceChild& mChild;
    };

    // noDeviceReference: no reference on the device (objects the device owns); else internalReference picks
    // an internal reference over an external one.
    TvnD3D1xDeviceChild(TvnD3D1xDevice& device, bool noDeviceReference, bool internalReference);
    ~TvnD3D1xDeviceChild() override;

    virtual bool IsBound(TvnD3D1xDeviceContext*) const { return false; }
    void OnInitialAddRef() override;
    void OnFinalRelease() override;

    TvnD3D1xDevice& GetDevice() const { return *mDevice; }
    uint64_t GetBatch() const { return mBatch; }
    uint64_t GetReuseBatch() const { return mReuseBatch; }
    bool IsQueued() const { return mLink.IsLinked(); }

    // A new reference for a state cache, under the device's destruction mutex: taken while the object is
    // referenced, or when its final release has queued it; false while that final release is still under
    // way (the object may be about to die).
    bool AcquireFromCache();

  private:
    friend class TvnD3D1xDevice;

  public:
    // An entry of the device's destruction queue; linked to itself while not queued.
    struct Link
    {
        Link* prev = this;
        Link* next = this;
        TvnD3D1xDeviceChild* child = nullptr;

        bool IsLinked() const { return next != this; }
        void Unlink()
        {
            prev->next = next;
            next->prev = prev;
            prev = next = this;
        }
        // Puts this entry right after `head`.
        void LinkAfter(Link& head)
        {
            prev = &head;
            next = head.next;
            head.next->prev = this;
            head.next = this;
        }
    };

  private:

    TvnD3D1xDevice* mDevice;
    bool mNoDeviceReference;
    bool mInternalReference;
    Link mLink{&mLink, &mLink, this};
    uint64_t mBatch = 0;
    uint64_t mReuseBatch = 0;
    // Set under the destruction mutex when the final release has queued the object: no release of it is
    // pending, so it may be deleted or referenced again.
    bool mSettled = false;
};

#pragma once

// The core of a Direct3D device front end that shares the core's count: the front's AddRef and Release are the
// core's, its last external release lets the front drop what it keeps, and the front goes with the core.

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

// Front: a front end with ReleaseKeptObjects(), which names this class a friend.
template <class Front>
class TvnFrontEndCore : public TvnDirect3DDevice
{
  public:
    TvnFrontEndCore(Front& front, TvnD3DVersion version) : TvnDirect3DDevice(version), mFront(&front) {}
    ~TvnFrontEndCore() override { delete mFront; }

    ULONG Release() override { return DeviceRelease(); }

    // Null once the last external reference went.
    Front* LiveFront() const { return mFrontReleased ? nullptr : mFront; }

  protected:
    void OnLastExternalRelease() override
    {
        if (!mFrontReleased)
        {
            mFrontReleased = true;
            mFront->ReleaseKeptObjects();
        }
    }

  private:
    Front* mFront;
    bool mFrontReleased = false;
};

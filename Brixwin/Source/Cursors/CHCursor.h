#pragma once

#include "System/CHObject.h"

#include "Cursors/CVodirCursor.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

class CImage;

// An HCURSOR: a framework cursor and its hot spot. Making one current hands its framework cursor to the
// framework's mouse utilities. The default cursor (the arrow) and the system cursors of LoadCursor are
// shared for the life of the process; destroying them does nothing.
class CHCursor : public CHObject
{
  public:
    // A system cursor by resource number (the framework kind from the table of Windows cursor numbers).
    explicit CHCursor(uint32_t resourceID);
    CHCursor(const CImage& image, const NPointT<float>& hotSpot);
    CHCursor(const std::vector<CImage*>& images, const NPointT<float>& hotSpot, double frameTime);

    // The framework kind of a cursor resource number.
    static KCursorID KindOfResource(uint32_t resourceID);

    std::shared_ptr<CVodirCursor> GetVodirCursor() const { return mCursor; }
    NPointT<float> GetHotSpot() const { return mHotSpot; }
    bool IsShared() const { return mShared; }
    void MarkShared() { mShared = true; }

    // Makes this the current cursor.
    void Set();
    static CHCursor* Get();
    static CHCursor* GetDefault();
    static void SetDefault();

    static CHCursor* FromHandle(const void* handle) { return CHObject::FromHandle<CHCursor>(handle, kHandleTypeCursor); }

  protected:
    ~CHCursor() override;

  private:
    std::shared_ptr<CVodirCursor> mCursor;
    NPointT<float> mHotSpot;
    bool mShared = false;

    static std::atomic<CHCursor*> sCurrent;
};

namespace Brixwin
{
// Hides the system cursor while the ShowCursor counter is below 0 or a null cursor is set, else shows it.
void ManageBrixCursorVisibility();
} // namespace Brixwin

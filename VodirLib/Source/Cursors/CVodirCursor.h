#pragma once

#include "NGeometry.h"
#include "NMutex.h"
#include "NTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CImage;

// System cursor numbers; 3 and 4 are the built-in ring and empty cursors.
enum KCursorID : uint32_t
{
    kKCursorArrow = 0,
    kKCursorUpArrow = 1,
    kKCursorCross = 2,
    kKCursorRing = 3,
    kKCursorEmpty = 4,
    kKCursorNotAllowed = 5,
    kKCursorHand = 6,
    kKCursorTextBeam = 7,
    kKCursorMove = 8,
    kKCursorResizeNESW = 9,
    kKCursorResizeNS = 10,
    kKCursorResizeNWSE = 11,
    kKCursorResizeWE = 12,
    kKCursorBusy = 13,
};

enum CursorType : uint32_t
{
    kCursorTypeNormal = 0,
    // The default and empty cursors of the global state: they neither make nor consult it.
    kCursorTypeBuiltIn = 1,
};

// A built-in 3 x 3 cursor image: its hot spot and pixels in pixel format 22, rows of 12 bytes.
struct KCursorData
{
    NPointT<float> hotSpot;
    uint8_t pixels[3 * 12];
};

// A mouse cursor: a system cursor by number, or images with a hot spot shown in turn at a fixed frame time.
// One cursor is current for the process, held weakly: when its last owner drops it the default cursor
// becomes current. There is no pointer on this platform, so cursors are pure state: native handles are
// null and showing one does nothing, but the images, the current-cursor bookkeeping and the animation
// timer (on the main run loop) behave as on a platform with a pointer. Set and Reset never wait for the main
// thread.
class CVodirCursor
{
  public:
    struct GlobalState
    {
        GlobalState();

        NMutex lock{3000};
        std::weak_ptr<CVodirCursor> current;
        NTimer timers{NRunLoop::GetMain()};
        std::shared_ptr<CVodirCursor> defaultCursor;
        std::shared_ptr<CVodirCursor> emptyCursor;
        // Test surface: the frame index of every show, in order.
        std::vector<uint64_t> shown;
    };

    // The largest image kept; (0, 0) means no limit.
    static NSizeT<float> sMaxSize;

    explicit CVodirCursor(KCursorID id, CursorType type = kCursorTypeNormal);
    CVodirCursor(const CImage& image, const NPointT<float>& hotSpot, CursorType type = kCursorTypeNormal);
    CVodirCursor(const std::vector<CImage*>& images, const NPointT<float>& hotSpot, double frameTime,
                 CursorType type = kCursorTypeNormal);
    virtual ~CVodirCursor();
    CVodirCursor(const CVodirCursor&) = delete;
    CVodirCursor& operator=(const CVodirCursor&) = delete;

    void AddCursor(KCursorID id);
    // Scales the image down to sMaxSize when it is larger (the hot spot is kept as given).
    void AddCursor(const CImage& image, const NPointT<float>& hotSpot);

    // A kept image, or null out of range; a cursor made from a number keeps none.
    CImage* GetCursor(long index) const;
    size_t GetImageCount() const { return mImages.size(); }
    size_t GetNativeCursorCount() const { return mNativeCursors.size(); }
    NPointT<float> GetHotSpot() const { return mHotSpot; }
    double GetFrameTime() const { return mFrameTime; }
    uint64_t GetFrameIndex() const { return mFrameIndex.load(); }
    NTimerID GetTimer() const { return mTimer.load(); }
    CursorType GetType() const { return mType; }

    static std::shared_ptr<CVodirCursor> Get();
    // `cursor` must not be null.
    static void Set(std::shared_ptr<CVodirCursor> cursor, bool force);
    static void SetDefault();
    static void SetEmpty();
    static std::shared_ptr<CVodirCursor> GetEmpty();
    // Applies the current cursor again, from the main loop.
    static void Reset();
    static GlobalState& GetGlobalState();

    static void* CreateCursor(const KCursorData& data);

  private:
    // Platform hooks: no pointer here, so null handles and nothing shown.
    static void* CreateCursor(KCursorID) { return nullptr; }
    static void* CreateCursor(const CImage&, const NPointT<float>&) { return nullptr; }
    static void SetCursor(void*) {}
    static void DestroyCursors(const std::vector<void*>&) {}

    static void Show(CVodirCursor& cursor, uint64_t index);
    void EnsureGlobalState() const;

    std::vector<void*> mNativeCursors;
    std::vector<CImage*> mImages;
    double mFrameTime = -1.0;
    std::atomic<uint64_t> mFrameIndex{0};
    std::atomic<NTimerID> mTimer{kNTimerNone};
    CursorType mType;
    NPointT<float> mHotSpot;
};

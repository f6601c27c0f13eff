/*
 * Keeps mouse cursors as lists of native handles and owned image copies, and tracks one current
 * cursor in a process-wide state created on first use. Set records the new cursor weakly, clears
 * every animation timer, posts the first frame to the main loop and, for two or more frames,
 * starts a repeating timer that advances the frame index. Show logs each frame index and passes
 * the handle to the platform hook. A dying cursor removes its own timer and, once the current
 * cursor has expired, returns to the default. The state's mutex guards the current pointer, the
 * timers and the show log.
 */
#include "Cursors/CVodirCursor.h"

#include "Images/CImage.h"

#include "NRunLoop.h"

#include <cmath>

// The default (0, 0) leaves images unscaled.
NSizeT<float> CVodirCursor::sMaxSize;

namespace
{
// A green ring around a clear centre.
const KCursorData kRingCursor = {NPointT<float>(1.0f, 1.0f),
                                 {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                  0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF,
                                  0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}};
const KCursorData kEmptyCursor = {NPointT<float>(1.0f, 1.0f), {}};
} // namespace

// Both cursors are built-in, so their constructors do not call GetGlobalState while this state is
// still being initialised.
CVodirCursor::GlobalState::GlobalState()
    : defaultCursor(std::make_shared<CVodirCursor>(kKCursorArrow, kCursorTypeBuiltIn)),
      emptyCursor(std::make_shared<CVodirCursor>(kKCursorEmpty, kCursorTypeBuiltIn))
{
    // `current` is weak, but the state itself keeps the default alive, so the lock succeeds until
    // another cursor is set.
    current = defaultCursor;
}

CVodirCursor::GlobalState& CVodirCursor::GetGlobalState()
{
    // Lives to the end of the process: cursors may go at any time.
    static auto* sState = new GlobalState();
    return *sState;
}

void CVodirCursor::EnsureGlobalState() const
{
    // Touching the state first makes sure the built-in cursors exist before any ordinary cursor
    // does.
    if (mType != kCursorTypeBuiltIn)
        GetGlobalState();
}

CVodirCursor::CVodirCursor(KCursorID id, CursorType type) : mType(type)
{
    EnsureGlobalState();
    AddCursor(id);
}

CVodirCursor::CVodirCursor(const CImage& image, const NPointT<float>& hotSpot, CursorType type) : mType(type)
{
    EnsureGlobalState();
    AddCursor(image, hotSpot);
}

CVodirCursor::CVodirCursor(const std::vector<CImage*>& images, const NPointT<float>& hotSpot, double frameTime,
                           CursorType type)
    : mFrameTime(frameTime), mType(type)
{
    EnsureGlobalState();
    for (const CImage* image : images)
        if (image != nullptr)
            AddCursor(*image, hotSpot);
}

CVodirCursor::~CVodirCursor()
{
    // Built-in cursors belong to the state and never run this bookkeeping.
    if (mType == kCursorTypeNormal)
    {
        bool currentGone = false;
        {
            GlobalState& state = GetGlobalState();
            StNMutex lock(state.lock);
            // The timer is removed only if it is still registered, because a later Set may already
            // have cleared every timer.
            const NTimerID timer = mTimer.load();
            if (timer != kNTimerNone && state.timers.HasTimer(timer))
                state.timers.RemoveTimer(timer);
            // While this object is being destroyed its shared count is already zero. If it was
            // current, `current` has therefore expired.
            currentGone = state.current.expired();
        }
        // The lock is released first because SetDefault goes through Set, which takes it again.
        if (currentGone)
            SetDefault();
    }
    // The destructor deletes the image copies it owns; the native handles go to the platform hook.
    DestroyCursors(mNativeCursors);
    for (CImage* image : mImages)
        delete image;
}

void CVodirCursor::AddCursor(KCursorID id)
{
    // The ring and empty numbers are drawn from built-in pixel data; every other number goes to
    // the platform.
    if (id == kKCursorEmpty)
        mNativeCursors.push_back(CreateCursor(kEmptyCursor));
    else if (id == kKCursorRing)
        mNativeCursors.push_back(CreateCursor(kRingCursor));
    else
        mNativeCursors.push_back(CreateCursor(id));
}

void CVodirCursor::AddCursor(const CImage& image, const NPointT<float>& hotSpot)
{
    const CImage* source = &image;
    std::unique_ptr<CImage> scaled;
    const float width = float(image.GetWidth()), height = float(image.GetHeight());
    // Scaling happens only when a limit is set and the image has a real size that exceeds it. The
    // aspect ratio is kept.
    if (sMaxSize.width != 0.0f && sMaxSize.height != 0.0f && width > 0.0f && height > 0.0f &&
        (width > sMaxSize.width || height > sMaxSize.height))
    {
        // The smaller factor makes both sides fit. For example, a 64 x 48 image with a 32 x 32
        // limit gives d = min(0.5, 0.667) = 0.5, so the result is 32 x 24.
        const float d = std::min(sMaxSize.width / width, sMaxSize.height / height);
        scaled = std::make_unique<CImage>(uint32_t(std::trunc(width * d)), uint32_t(std::trunc(height * d)), 32, 1);
        image.RescaleImage(&scaled->GetImageBuffer(), kIFOperationScaleLanczos3);
        source = scaled.get();
    }
    // Each image overwrites the hot spot, so the last one added wins.
    mHotSpot = hotSpot;
    mNativeCursors.push_back(CreateCursor(*source, hotSpot));
    // A failed copy is not kept, so mImages can be shorter than mNativeCursors.
    if (CImage* copy = source->CopyAsFormat(source->GetImageFormat()))
        mImages.push_back(copy);
}

void* CVodirCursor::CreateCursor(const KCursorData& data)
{
    // The data is a 3 x 3 image with 4 bytes per pixel, so each row is 12 bytes.
    CImageBuffer buffer(3, 3, kIBPixelFormatA8R8G8B8, 12, static_cast<const void*>(data.pixels));
    CImage image;
    if (image.CreateFromImageBuffer(buffer) != kNoErr)
        return nullptr;
    return CreateCursor(image, data.hotSpot);
}

CImage* CVodirCursor::GetCursor(long index) const
{
    return index >= 0 && size_t(index) < mImages.size() ? mImages[size_t(index)] : nullptr;
}

std::shared_ptr<CVodirCursor> CVodirCursor::Get()
{
    GlobalState& state = GetGlobalState();
    StNMutex lock(state.lock);
    // If the current cursor is gone, the default is made current and returned.
    if (std::shared_ptr<CVodirCursor> current = state.current.lock())
        return current;
    SetDefault();
    return state.defaultCursor;
}

void CVodirCursor::Show(CVodirCursor& cursor, uint64_t index)
{
    {
        GlobalState& state = GetGlobalState();
        StNMutex lock(state.lock);
        state.shown.push_back(index);
    }
    // The index is logged even when it has no handle.
    if (index < cursor.mNativeCursors.size())
        SetCursor(cursor.mNativeCursors[index]);
}

void CVodirCursor::Set(std::shared_ptr<CVodirCursor> cursor, bool force)
{
    GlobalState& state = GetGlobalState();
    StNMutex lock(state.lock);
    const std::shared_ptr<CVodirCursor> current = state.current.lock();
    // With no current cursor, a non-null cursor or force changes it. Otherwise a different cursor
    // or force does. Re-setting the same cursor without force does nothing.
    const bool change = current == nullptr ? (cursor != nullptr || force) : (force || cursor != current);
    if (!change || cursor == nullptr)
        return;
    state.current = cursor;
    // Every timer is cleared, so only the newly set cursor can animate.
    state.timers.RemoveTimers();

    // The lambda captures a shared pointer, which keeps the cursor alive until its first frame is
    // shown.
    NRunLoop::AddToMainAsync(
        [cursor]
        {
            if (!cursor->mNativeCursors.empty())
                Show(*cursor, 0);
        });
    // Only multi-frame cursors get a timer; the timer holds just a weak pointer so it does not
    // keep the cursor alive.
    if (cursor->mNativeCursors.size() >= 2)
    {
        std::weak_ptr<CVodirCursor> weak = cursor;
        cursor->mFrameIndex.store(0);
        // The first tick runs at once and the rest at mFrameTime intervals. Each tick steps the
        // frame and wraps to 0, so with three frames the shown indices run 1, 2, 0, 1 after the
        // first frame.
        const NTimerID timer = state.timers.AddTimer(
            [weak]
            {
                std::shared_ptr<CVodirCursor> alive = weak.lock();
                if (alive == nullptr)
                    return;
                uint64_t next = alive->mFrameIndex.load() + 1;
                if (next >= alive->mNativeCursors.size())
                    next = 0;
                alive->mFrameIndex.store(next);
                Show(*alive, next);
            },
            0.0, cursor->mFrameTime);
        cursor->mTimer.store(timer);
    }
}

void CVodirCursor::SetDefault()
{
    Set(GetGlobalState().defaultCursor, false);
}

void CVodirCursor::SetEmpty()
{
    Set(GetGlobalState().emptyCursor, false);
}

std::shared_ptr<CVodirCursor> CVodirCursor::GetEmpty()
{
    return GetGlobalState().emptyCursor;
}

void CVodirCursor::Reset()
{
    // The work is posted to the main loop, so Reset returns without waiting. Force makes Set run
    // again even though the cursor is unchanged.
    NRunLoop::AddToMainAsync(
        []
        {
            StNMutex lock(GetGlobalState().lock);
            Set(Get(), true);
        });
}

/*
 * Wraps a shared framework cursor, made from a system resource kind, from one image with a hot
 * spot, or from animation frames. One static atomic, sCurrent, records the current cursor. Set
 * swaps a cursor into sCurrent and pushes its shape to the mouse utilities only when the cursor
 * changes. Get installs the shared default arrow when no cursor is current, and destroying the
 * current cursor falls back to that arrow.
 */
#include "Cursors/CHCursor.h"

#include "Input/CMouseUtilities.h"

#include <mutex>

std::atomic<CHCursor*> CHCursor::sCurrent{nullptr};

CHCursor::CHCursor(uint32_t resourceID)
    : CHObject(kHandleTypeCursor, NString()), mCursor(std::make_shared<CVodirCursor>(KindOfResource(resourceID)))
{
}

CHCursor::CHCursor(const CImage& image, const NPointT<float>& hotSpot)
    : CHObject(kHandleTypeCursor, NString()), mCursor(std::make_shared<CVodirCursor>(image, hotSpot)),
      mHotSpot(hotSpot)
{
}

CHCursor::CHCursor(const std::vector<CImage*>& images, const NPointT<float>& hotSpot, double frameTime)
    : CHObject(kHandleTypeCursor, NString()), mCursor(std::make_shared<CVodirCursor>(images, hotSpot, frameTime)),
      mHotSpot(hotSpot)
{
}

CHCursor::~CHCursor()
{
    CHCursor* self = this;
    // The exchange clears sCurrent only if this cursor is current. Destroying any other cursor
    // leaves the current one alone.
    if (sCurrent.compare_exchange_strong(self, nullptr))
        SetDefault();
}

KCursorID CHCursor::KindOfResource(uint32_t resourceID)
{
    switch (resourceID)
    {
        case 32513: return kKCursorTextBeam;
        case 32514:
        case 32650: return kKCursorBusy;
        case 32515: return kKCursorCross;
        case 32516: return kKCursorUpArrow;
        case 32640:
        case 32646: return kKCursorMove;
        case 32642: return kKCursorResizeNWSE;
        case 32643: return kKCursorResizeNESW;
        case 32644: return kKCursorResizeWE;
        case 32645: return kKCursorResizeNS;
        case 32648: return kKCursorNotAllowed;
        case 32649: return kKCursorHand;
        // Every number not listed here gives the arrow, 32512 included.
        default: return kKCursorArrow;
    }
}

void CHCursor::Set()
{
    // exchange returns the old value, so setting the same cursor twice does not resend its shape.
    if (sCurrent.exchange(this) != this)
        CMouseUtilities::SetCursorShape(mCursor);
}

CHCursor* CHCursor::Get()
{
    if (CHCursor* current = sCurrent.load())
        return current;
    SetDefault();
    return sCurrent.load();
}

CHCursor* CHCursor::GetDefault()
{
    // A function-local static is made once, even under concurrent first calls. It is marked
    // shared, so it is never destroyed.
    static CHCursor* const sDefault = []
    {
        auto* cursor = new CHCursor(32512);
        cursor->MarkShared();
        return cursor;
    }();
    return sDefault;
}

void CHCursor::SetDefault()
{
    GetDefault()->Set();
}

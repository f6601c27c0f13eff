/*
 * Gives each event source an id from a wrapping counter, enlists it with CVodirRecorder for its
 * lifetime, and keeps its handler list, binding the source natively while that list is non-empty.
 * DispatchEvent lets handlers change the list or destroy the source mid-dispatch. The outermost
 * dispatch owns a local destroyed flag and removed list that the members point to. The destructor
 * and RemoveEventHandler write through those pointers, and every nesting level checks them before
 * touching a handler or the source again.
 */
#include "Events/CVodirEventSource.h"

#include "Events/CVodirEventHandler.h"
#include "Events/CVodirRecorder.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace
{
std::atomic<int32_t> sNextSourceID{0};

// Takes the next id; the largest 32-bit value is never handed out, the counter starts again at 0 instead.
int32_t TakeSourceID()
{
    int32_t id = sNextSourceID.load();
    for (;;)
    {
        const int32_t taken = (id == std::numeric_limits<int32_t>::max() || id < 0) ? 0 : id;
        // On failure compare_exchange_weak reloads id, so the loop retries until it claims a value
        // no other thread took. Example: a counter of 2147483646 hands out that id and stores the
        // maximum; the next call sees the maximum, hands out 0 and stores 1.
        if (sNextSourceID.compare_exchange_weak(id, taken + 1))
            return taken;
    }
}
} // namespace

CVodirEventSource::Filter CVodirEventSource::sGlobalFilter;

CVodirEventSource::CVodirEventSource() : mSourceID(TakeSourceID())
{
    CVodirRecorder::AddEventSource(this);
}

CVodirEventSource::~CVodirEventSource()
{
    // Tells every running dispatch on this source to stop before the members go away.
    if (mDestroyed != nullptr)
        *mDestroyed = true;
    CVodirRecorder::RemoveEventSource(this);
    while (!mHandlers.empty())
        RemoveEventHandler(mHandlers.back());
}

void CVodirEventSource::SetNextSourceID(int32_t id)
{
    sNextSourceID.store(id);
}

void CVodirEventSource::AddEventHandler(CVodirEventHandler* handler)
{
    if (handler == nullptr)
        return;
    mHandlers.push_back(handler);
    handler->AddedToSource(this);
    // Only the first handler added binds the source.
    if (mHandlers.size() == 1)
        RegisterSource();
}

void CVodirEventSource::RemoveEventHandler(CVodirEventHandler* handler)
{
    if (handler == nullptr)
        return;
    mHandlers.erase(std::remove(mHandlers.begin(), mHandlers.end(), handler), mHandlers.end());
    handler->RemovedFromSource(this);
    // Recorded so the running dispatch skips this handler in its snapshot.
    if (mRemoved != nullptr)
        mRemoved->push_back(handler);
    if (mHandlers.empty())
        UnregisterSource();
}

void CVodirEventSource::RemoveEventHandlers()
{
    while (!mHandlers.empty())
        RemoveEventHandler(mHandlers.back());
}

NStatus CVodirEventSource::DispatchEvent(CVodirEvent& event)
{
    // A copy, so handlers added during this dispatch are not called by it.
    const std::vector<CVodirEventHandler*> snapshot = mHandlers;

    // The outermost dispatch owns the flag and the list; nested ones share them.
    bool destroyed = false;
    std::vector<CVodirEventHandler*> removed;
    if (mDispatchDepth == 0)
    {
        mDestroyed = &destroyed;
        mRemoved = &removed;
    }
    // Read into locals because, once the source is destroyed, the members may not be read, while
    // these still point into the outermost dispatch's stack frame.
    bool* const destroyedFlag = mDestroyed;
    const std::vector<CVodirEventHandler*>* const removedList = mRemoved;
    ++mDispatchDepth;

    NStatus status = sGlobalFilter ? sGlobalFilter(event) : kNErrNotHandled;
    if (!*destroyedFlag)
        CVodirRecorder::sRecorder.AddVodirEvent(event, mSourceID, this);

    if (status == kNErrNotHandled && !*destroyedFlag)
    {
        // Newest first; each snapshot entry is checked against the removed list before it is
        // called.
        for (auto handler = snapshot.rbegin(); handler != snapshot.rend(); ++handler)
        {
            if (std::find(removedList->begin(), removedList->end(), *handler) == removedList->end())
            {
                status = (*handler)->ProcessEvent(event);
                if (status != kNErrNotHandled)
                    break;
            }
            if (*destroyedFlag)
                break;
        }
    }

    // A destroyed source is not touched again; otherwise only the outermost level clears the
    // pointers.
    if (!*destroyedFlag && --mDispatchDepth == 0)
    {
        mDestroyed = nullptr;
        mRemoved = nullptr;
    }
    return status;
}

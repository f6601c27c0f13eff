#pragma once

#include "Events/CVodirEvent.h"

#include "NanoTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class CVodirEventHandler;

// Anything that produces events. DispatchEvent asks the global filter, hands the event to the recorder,
// then offers it to the handlers newest first until one answers other than kNErrNotHandled.
//
// Handlers may be added, removed or destroyed, and the source itself destroyed, from inside a dispatch: a
// handler removed during a dispatch is not called again by it, a handler added is called from the next one,
// and a destroyed source ends every dispatch in progress on it without being touched again. One thread at a
// time; no lock.
class CVodirEventSource
{
  public:
    using Filter = std::function<NStatus(CVodirEvent&)>;

    // Process-wide filter asked before any handler; its answer, when not kNErrNotHandled, ends the dispatch.
    static Filter sGlobalFilter;

    CVodirEventSource();
    CVodirEventSource(const CVodirEventSource&) = delete;
    CVodirEventSource& operator=(const CVodirEventSource&) = delete;
    virtual ~CVodirEventSource();

    int32_t GetSourceID() const { return mSourceID; }
    const std::vector<CVodirEventHandler*>& GetEventHandlers() const { return mHandlers; }

    // A null handler is ignored; a handler added twice is called twice.
    void AddEventHandler(CVodirEventHandler* handler);
    // Removes every entry of the handler.
    void RemoveEventHandler(CVodirEventHandler* handler);
    void RemoveEventHandlers();

    NStatus DispatchEvent(CVodirEvent& event);

    // Bind the source to its native counterpart while it has handlers: called on the first handler in and
    // the last one out.
    void RegisterSource();
    void UnregisterSource();

    // Source ids run from 0 to 2147483646 and then start again at 0.
    static constexpr int32_t kLastSourceID = 2147483646;
    // Sets the id the next source takes; for tests of the wrap-around.
    static void SetNextSourceID(int32_t id);

  private:
    int32_t mSourceID;
    std::vector<CVodirEventHandler*> mHandlers;
    // State of the dispatches in progress: their number, and the destroyed flag and removed list owned by
    // the outermost one (null when none runs).
    uint64_t mDispatchDepth = 0;
    bool* mDestroyed = nullptr;
    std::vector<CVodirEventHandler*>* mRemoved = nullptr;
};

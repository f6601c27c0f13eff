/*
 * Tests for event routing. A single handler's ProcessEvent chooses an operation by kind and then
 * by class. A CVodirEventSource dispatches to its handlers from newest to oldest until one
 * answers. Handlers or the source may be added, removed or destroyed in the middle of a dispatch.
 * LogHandler writes each operation it runs into a shared log, and it can run a one-time action
 * during that call to mutate the source. Further tests cover the global filter feeding the
 * recorder, registration in the dispatcher's source list, source ID wraparound, and a handler
 * leaving every source when it is destroyed.
 */
#include "Events/CVodirEventHandler.h"
#include "Events/CVodirEventSource.h"
#include "Events/CVodirRecorder.h"
#include "Events/CVodirRecorderDispatcher.h"

#include "NCommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace EventDispatchTests
{
// Records which of its operations ran, into a log shared by all handlers of a test; each operation answers
// what the test set for it (kNErrNotHandled by default) and may run an action first.
class LogHandler : public CVodirEventHandler
{
  public:
    // The log is held by reference and must outlive the handler. Several handlers share one log so
    // that their relative call order shows up.
    LogHandler(std::vector<std::string>& log, std::string name) : mLog(log), mName(std::move(name)) {}

    // Answer for DoEvent. Any value other than kNErrNotHandled stops the source's dispatch at this
    // handler.
    NStatus mAnswer = kNErrNotHandled;
    NStatus mKeyDownAnswer = kNErrNotHandled;
    // One-shot hook. Note consumes it, so it runs on the next logged operation only.
    std::function<void()> mAction;

    NStatus DoEvent(CVodirEvent&) override { return Note("DoEvent", mAnswer); }
    NStatus DoEventApplication(CVodirEvent&) override { return Note("Application", kNErrNotHandled); }
    NStatus DoEventWindowDidActivate(CVodirEvent&) override { return Note("WindowDidActivate", kNErrNotHandled); }
    NStatus DoEventKeyboard(CVodirEvent&) override { return Note("Keyboard", kNErrNotHandled); }
    NStatus DoEventKeyDown(CVodirEvent&) override { return Note("KeyDown", mKeyDownAnswer); }
    NStatus DoEventControllerButtonUp(CVodirEvent&) override { return Note("ButtonUp", kNErrNotHandled); }
    NStatus DoEventSensor(CVodirEvent&) override { return Note("Sensor", kNErrNotHandled); }

  private:
    // Logs "name.operation", then runs the pending action, then returns the preset answer.
    NStatus Note(const char* operation, NStatus answer)
    {
        mLog.push_back(mName + "." + operation);
        if (mAction)
        {
            // Moving the action out clears mAction before it runs, so it fires once. In
            // HandlersChangedDuringDispatch, B's action therefore adds C only once, and the second
            // dispatch logs C and B a single time each.
            auto action = std::move(mAction);
            action();
        }
        return answer;
    }

    std::vector<std::string>& mLog;
    std::string mName;
};

struct RoutingCase
{
    KEventClass eventClass;
    int kind;
    std::vector<std::string> expected;
};

TEST(EventDispatch, RoutesByKindThenClassThenDoEvent)
{
    // The kind operation runs first, then the class operation, then DoEvent. A kind that belongs
    // to another class is skipped: WindowDidActivate under the application class logs only
    // Application and DoEvent. Controller kind 58 and class 11 have no operation, so only DoEvent
    // runs.
    const RoutingCase cases[] = {
        {kKEventClassKeyboard, kKEventKeyDown, {"h.KeyDown", "h.Keyboard", "h.DoEvent"}},
        {kKEventClassApplication, kKEventWindowDidActivate, {"h.Application", "h.DoEvent"}},
        {kKEventClassController, kKEventControllerButtonUp, {"h.ButtonUp", "h.DoEvent"}},
        {kKEventClassController, 58, {"h.DoEvent"}},
        {kKEventClassSensor, 3, {"h.Sensor", "h.DoEvent"}},
        {kKEventClassNone, kKEventKeyDown, {"h.DoEvent"}},
        {KEventClass(11), kKEventKeyDown, {"h.DoEvent"}},
    };
    for (const RoutingCase& routing : cases)
    {
        std::vector<std::string> log;
        LogHandler handler(log, "h");
        CVodirEvent event(routing.eventClass, KEventKind(routing.kind));
        // Every operation in these cases answers kNErrNotHandled, so the whole chain runs and
        // ProcessEvent returns kNErrNotHandled.
        EXPECT_EQ(handler.ProcessEvent(event), kNErrNotHandled);
        EXPECT_EQ(log, routing.expected) << routing.eventClass << "/" << routing.kind;
    }

    std::vector<std::string> log;
    LogHandler handler(log, "h");
    CVodirEvent keyDown(kKEventClassKeyboard, kKEventKeyDown);
    // A kind operation that answers 5 ends the chain, and ProcessEvent returns that 5 without
    // calling Keyboard or DoEvent.
    handler.mKeyDownAnswer = 5;
    EXPECT_EQ(handler.ProcessEvent(keyDown), 5);
    EXPECT_EQ(log, std::vector<std::string>{"h.KeyDown"});

    log.clear();
    // With events refused, no operation runs and the result is kNErrNotHandled.
    handler.SetAcceptsEvents(false);
    EXPECT_EQ(handler.ProcessEvent(keyDown), kNErrNotHandled);
    EXPECT_TRUE(log.empty());
}

TEST(EventDispatch, NewestHandlerFirstUntilOneAnswers)
{
    std::vector<std::string> log;
    CVodirEventSource source;
    LogHandler older(log, "A"), newer(log, "B");
    source.AddEventHandler(&older);
    source.AddEventHandler(&newer);
    // A null handler changes nothing in the dispatch: only B and A log.
    source.AddEventHandler(nullptr);
    CVodirEvent event(kKEventClassMouse, kKEventMouseDown);

    EXPECT_EQ(source.DispatchEvent(event), kNErrNotHandled);
    EXPECT_EQ(log, (std::vector<std::string>{"B.DoEvent", "A.DoEvent"}));

    log.clear();
    // Zero counts as an answer, so dispatch stops at B and A is not offered the event.
    newer.mAnswer = 0;
    EXPECT_EQ(source.DispatchEvent(event), 0);
    EXPECT_EQ(log, std::vector<std::string>{"B.DoEvent"});
}

TEST(EventDispatch, DuplicateHandlerIsCalledTwiceAndRemovedOnce)
{
    std::vector<std::string> log;
    CVodirEventSource source;
    LogHandler handler(log, "A");
    source.AddEventHandler(&handler);
    // Adding the same handler twice keeps two entries on both sides: two calls per dispatch and
    // two entries in GetSources.
    source.AddEventHandler(&handler);
    CVodirEvent event(kKEventClassText, kKEventTextInput);
    source.DispatchEvent(event);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(handler.GetSources().size(), 2u);

    // One removal drops every entry for the handler, in the source and in the handler's own list.
    source.RemoveEventHandler(&handler);
    EXPECT_TRUE(source.GetEventHandlers().empty());
    EXPECT_TRUE(handler.GetSources().empty());
}

TEST(EventDispatch, HandlersChangedDuringDispatch)
{
    std::vector<std::string> log;
    CVodirEventSource source;
    LogHandler a(log, "A"), b(log, "B"), c(log, "C");
    source.AddEventHandler(&a);
    source.AddEventHandler(&b);
    // B removes A (older, not yet called) and adds C: neither runs in this dispatch.
    b.mAction = [&] {
        source.RemoveEventHandler(&a);
        source.AddEventHandler(&c);
    };
    CVodirEvent event(kKEventClassGesture, kKEventGestureTap);
    EXPECT_EQ(source.DispatchEvent(event), kNErrNotHandled);
    EXPECT_EQ(log, std::vector<std::string>{"B.DoEvent"});

    log.clear();
    source.DispatchEvent(event);
    // On the next dispatch, C is newest and runs first, and A is gone.
    EXPECT_EQ(log, (std::vector<std::string>{"C.DoEvent", "B.DoEvent"}));

    // A handler that removes itself, and one removed then added again, within one dispatch.
    log.clear();
    // C removes itself while it is being called, and B removes and re-adds itself. Both are
    // already being called, so both still log in this dispatch.
    c.mAction = [&] { source.RemoveEventHandler(&c); };
    b.mAction = [&] {
        source.RemoveEventHandler(&b);
        source.AddEventHandler(&b);
    };
    source.DispatchEvent(event);
    EXPECT_EQ(log, (std::vector<std::string>{"C.DoEvent", "B.DoEvent"}));
    log.clear();
    source.DispatchEvent(event);
    // Afterwards only B remains, and it appears once even though it was re-added.
    EXPECT_EQ(log, std::vector<std::string>{"B.DoEvent"});
}

TEST(EventDispatch, HandlerDestroyedDuringDispatchIsNotCalled)
{
    std::vector<std::string> log;
    CVodirEventSource source;
    auto doomed = std::make_unique<LogHandler>(log, "A");
    LogHandler killer(log, "B");
    source.AddEventHandler(doomed.get());
    source.AddEventHandler(&killer);
    // The handler's destructor takes it off the source, so the dispatch skips A and the list holds
    // only the killer.
    killer.mAction = [&] { doomed.reset(); };
    CVodirEvent event(kKEventClassWindow, kKEventWindowDidResize);
    EXPECT_EQ(source.DispatchEvent(event), kNErrNotHandled);
    EXPECT_EQ(log, std::vector<std::string>{"B.DoEvent"});
    EXPECT_EQ(source.GetEventHandlers(), std::vector<CVodirEventHandler*>{&killer});
}

TEST(EventDispatch, SourceDestroyedDuringDispatch)
{
    std::vector<std::string> log;
    auto* source = new CVodirEventSource;
    LogHandler first(log, "A"), destroyer(log, "B");
    source->AddEventHandler(&first);
    source->AddEventHandler(&destroyer);
    // Deleting the source inside a handler must end the dispatch with that handler's answer, with
    // no further handlers called.
    destroyer.mAction = [&] { delete source; };
    CVodirEvent event(kKEventClassMouse, kKEventMouseUp);
    // ASan would catch any touch of the deleted source after the handler returns.
    EXPECT_EQ(source->DispatchEvent(event), kNErrNotHandled);
    EXPECT_EQ(log, std::vector<std::string>{"B.DoEvent"});
    // Destroying the source empties the source list of each handler it held.
    EXPECT_TRUE(first.GetSources().empty());
    EXPECT_TRUE(destroyer.GetSources().empty());

    // A nested dispatch on the same source that destroys it ends the outer one too.
    log.clear();
    source = new CVodirEventSource;
    LogHandler nester(log, "C");
    source->AddEventHandler(&first);
    source->AddEventHandler(&destroyer);
    source->AddEventHandler(&nester);
    destroyer.mAction = [&] { delete source; };
    // C's action is consumed before it runs, so the inner dispatch calls C without nesting again
    // and moves on to B.
    nester.mAction = [&] {
        CVodirEvent inner(kKEventClassMouse, kKEventMouseUp);
        source->DispatchEvent(inner);
    };
    destroyer.mAnswer = 7;
    // Outer: C dispatches inner; inner: C again, then B destroys the source and answers 7. The outer
    // dispatch then stops with C's answer.
    EXPECT_EQ(source->DispatchEvent(event), kNErrNotHandled);
    EXPECT_EQ(log, (std::vector<std::string>{"C.DoEvent", "C.DoEvent", "B.DoEvent"}));
}

TEST(EventDispatch, FilterAnsweringStillFeedsTheRecorder)
{
    // The command line is changed to turn on recording and is restored once the entries have been
    // read.
    const std::vector<NString> savedArguments = NCommandLine::Get()->GetArguments();
    NCommandLine::Get()->SetArguments(std::vector<NString>{"vodirlib_tests", "-record=/tmp/vodir-dispatch-test.json"});
    ASSERT_TRUE(CVodirRecorder::sRecorder.SetModeFromCmdLine());

    std::vector<std::string> log;
    CVodirEventSource source;
    LogHandler handler(log, "A");
    source.AddEventHandler(&handler);
    int filtered = 0;
    // A filter that answers 1 stops every event before the handlers, which is why the log stays
    // empty.
    CVodirEventSource::sGlobalFilter = [&filtered](CVodirEvent&) {
        ++filtered;
        return NStatus(1);
    };
    CVodirEvent keyDown(kKEventClassKeyboard, kKEventKeyDown);
    CVodirEvent still(kKEventClassMouse, kKEventMouseMoved); // zero delta: not recorded
    CVodirEvent touch(kKEventClassTouch, kKEventTouchChanged); // touch class: not recorded
    EXPECT_EQ(source.DispatchEvent(keyDown), 1);
    EXPECT_EQ(source.DispatchEvent(still), 1);
    EXPECT_EQ(source.DispatchEvent(touch), 1);
    CVodirEventSource::sGlobalFilter = nullptr;
    // Entries are copied before Stop so that they can be checked after recording ends.
    const auto entries = CVodirRecorder::sRecorder.GetEntries();
    CVodirRecorder::sRecorder.Stop();
    NCommandLine::Get()->SetArguments(savedArguments);

    EXPECT_EQ(filtered, 3);
    EXPECT_TRUE(log.empty());
    // Of the three filtered events, only the key-down qualifies for recording.
    ASSERT_EQ(entries.size(), 1u);
    const auto* entry = static_cast<const SVodirRecorderStructureVodirEvent*>(entries.back().get());
    EXPECT_EQ(entry->type, kKRecorderStructureVodirEvent);
    EXPECT_EQ(entry->sourceID, source.GetSourceID());
    EXPECT_TRUE(entry->event.IsKind(kKEventKeyDown));
}

TEST(EventDispatch, SourcesJoinTheSourceListAndIdsWrap)
{
    auto contains = [](CVodirEventSource* source) {
        const std::vector<CVodirEventSource*> list = CVodirRecorderDispatcher::GetSourceList();
        return std::find(list.begin(), list.end(), source) != list.end();
    };
    // Kept only to compare addresses after the source has been destroyed; it is never
    // dereferenced.
    CVodirEventSource* leaked = nullptr;
    {
        CVodirEventSource source;
        leaked = &source;
        EXPECT_TRUE(contains(&source));
    }
    EXPECT_FALSE(contains(leaked));

    // After kLastSourceID, IDs wrap to 0 and then continue at 1.
    CVodirEventSource::SetNextSourceID(CVodirEventSource::kLastSourceID);
    CVodirEventSource last, wrapped, next;
    EXPECT_EQ(last.GetSourceID(), CVodirEventSource::kLastSourceID);
    EXPECT_EQ(wrapped.GetSourceID(), 0);
    EXPECT_EQ(next.GetSourceID(), 1);
}

TEST(EventDispatch, HandlerDestroyedLeavesEverySource)
{
    std::vector<std::string> log;
    CVodirEventSource one, two;
    {
        LogHandler handler(log, "A");
        one.AddEventHandler(&handler);
        two.AddEventHandler(&handler);
        // The second add to `two` makes a duplicate entry. The handler's destructor must clear
        // that entry as well as the one in `one`.
        two.AddEventHandler(&handler);
    }
    EXPECT_TRUE(one.GetEventHandlers().empty());
    EXPECT_TRUE(two.GetEventHandlers().empty());
}
} // namespace EventDispatchTests

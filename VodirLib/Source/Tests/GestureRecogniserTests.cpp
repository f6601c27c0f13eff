/*
 * Tests CVodirGestureRecogniser: adding a swipe after a quick, long pan, choosing a direction,
 * turning gesture events into mouse events, and when a window's native recognisers are rebuilt. It
 * also tests CVodirWindow::GetGestureMask, the bit mask that decides which recognisers a window
 * keeps. The recogniser is a shared singleton, so the fixture resets it around each test.
 * MouseStep, Steps and ExpectSteps reduce event lists to kind, button and click count so the
 * expected sequences can be written as literal tables.
 */
#include "Window/CVodirWindow.h"
#include "Gestures/CVodirGestureRecogniser.h"
#include "UserInterface/CVodirUIWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace gesture_recogniser_tests
{
// Builds a pan gesture event with the given status, time, cumulative delta, location and touch
// count, for feeding to ProcessPanSwipe.
CVodirEvent MakePan(KGestureStatus status, double time, NVectorT<float> delta, NPointT<float> location, int touches)
{
    CVodirEvent pan(kKEventClassGesture, kKEventGesturePan);
    pan.SetTime(time);
    pan.SetGestureStatus(status);
    pan.SetGestureDelta(delta);
    pan.SetGestureLocation(location);
    pan.SetGestureTouches(touches);
    return pan;
}

// Resets the shared recogniser before and after each test, so the pan state left by one test's
// gestures cannot reach the next.
class GestureRecogniser : public ::testing::Test
{
  protected:
    void SetUp() override { CVodirGestureRecogniser::Get()->ResetForTesting(); }
    void TearDown() override { CVodirGestureRecogniser::Get()->ResetForTesting(); }
};

TEST_F(GestureRecogniser, QuickLongPanAddsSwipeWhereThePanBegan)
{
    struct Case
    {
        double after;
        NVectorT<float> delta;
        bool swipe;
    };
    // The length is the Euclidean norm of the delta, and both limits count as inclusive. For
    // example, 30 and 40 give exactly 50, which passes, and finishing at 0.2 after the start is
    // still quick enough.
    const Case cases[] = {
        {0.15, {30.0f, 40.0f}, true},   // length 50 exactly
        {0.15, {30.0f, 39.9f}, false},  // just short
        {0.25, {30.0f, 40.0f}, false},  // too slow
        {0.2, {-60.0f, 0.0f}, true},    // at the time limit
    };
    CVodirGestureRecogniser* recogniser = CVodirGestureRecogniser::Get();
    for (const Case& c : cases)
    {
        // The began event passes through alone, and its location and touch count are kept for any
        // later swipe.
        const std::vector<CVodirEvent> began =
            recogniser->ProcessPanSwipe(MakePan(kKGestureBegan, 0.0, {0, 0}, {5.0f, 6.0f}, 2));
        ASSERT_EQ(began.size(), 1u);
        EXPECT_EQ(recogniser->ProcessPanSwipe(MakePan(kKGestureUpdated, 0.05, c.delta, {7, 7}, 1)).size(), 1u);
        const std::vector<CVodirEvent> list =
            recogniser->ProcessPanSwipe(MakePan(kKGestureFinished, c.after, c.delta, {40.0f, 50.0f}, 1));
        // A swipe is appended after the pan's own finished event, never in place of it.
        ASSERT_EQ(list.size(), c.swipe ? 2u : 1u) << c.after << " " << c.delta.y;
        EXPECT_EQ(list[0].GetKind(), kKEventGesturePan);
        if (c.swipe)
        {
            EXPECT_EQ(list[1].GetKind(), kKEventGestureSwipe);
            // The swipe takes its location and its touch count of 2 from the began event, not from
            // the finished one at (40, 50) with 1 touch. It takes its delta and status from the
            // finished event.
            EXPECT_EQ(list[1].GetGestureLocation(), NPointT<float>(5.0f, 6.0f));
            EXPECT_EQ(list[1].GetGestureTouches(), 2);
            EXPECT_EQ(list[1].GetGestureStatus(), kKGestureFinished);
            EXPECT_EQ(list[1].GetGestureDelta(), c.delta);
        }
    }
}

TEST_F(GestureRecogniser, DirectionFavoursVerticalOnTies)
{
    // Equal magnitudes go vertical. A positive y gives down, the zero vector also gives down, and
    // horizontal wins only when |x| is strictly larger, as with -6 against 5.
    EXPECT_EQ(CVodirGestureRecogniser::GetDirection({-5.0f, 5.0f}), kKGestureDirectionDown);
    EXPECT_EQ(CVodirGestureRecogniser::GetDirection({-6.0f, 5.0f}), kKGestureDirectionLeft);
    EXPECT_EQ(CVodirGestureRecogniser::GetDirection({6.0f, -5.0f}), kKGestureDirectionRight);
    EXPECT_EQ(CVodirGestureRecogniser::GetDirection({1.0f, -5.0f}), kKGestureDirectionUp);
    EXPECT_EQ(CVodirGestureRecogniser::GetDirection({0.0f, 0.0f}), kKGestureDirectionDown);
}

// One mouse event reduced to the three fields the tests compare.
struct MouseStep
{
    KEventKind kind;
    uint32_t button; // 0: not set
    int32_t clicks;
};

// Keeps the kind, button and click count of each event, in order.
std::vector<MouseStep> Steps(const std::vector<CVodirEvent>& events)
{
    std::vector<MouseStep> steps;
    for (const CVodirEvent& e : events)
        steps.push_back({e.GetKind(), e.GetMouseButton(), e.GetMouseClicks()});
    return steps;
}

// The ASSERT on the sizes returns from this helper only, so the loop never indexes past the
// shorter list. The test then goes on to report the step mismatches it finds elsewhere.
void ExpectSteps(const std::vector<MouseStep>& got, const std::vector<MouseStep>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].kind, want[i].kind) << what << " step " << i;
        EXPECT_EQ(got[i].button, want[i].button) << what << " step " << i;
        EXPECT_EQ(got[i].clicks, want[i].clicks) << what << " step " << i;
    }
}

TEST_F(GestureRecogniser, GesturesDecomposeIntoMouseEvents)
{
    CVodirWindow window;
    // The window's origin (100, 50) is what turns window coordinates into global ones.
    window.SetCachedFrame(NRectangleT<float>(100.0f, 50.0f, 800.0f, 600.0f));

    auto gesture = [&window](KEventKind kind, KGestureStatus status)
    {
        CVodirEvent e(kKEventClassGesture, kind);
        e.SetWindow(&window);
        e.SetGestureStatus(status);
        e.SetGestureLocation({10.0f, 20.0f});
        return e;
    };

    CVodirEvent tap = gesture(kKEventGestureTap, kKGestureFinished);
    tap.SetGestureTouches(2);
    tap.SetGestureTaps(2);
    // The second argument is the previous mouse location. The tap at (10, 20) becomes (110, 70)
    // globally, and the move's delta from (100, 60) is (10, 10).
    const std::vector<CVodirEvent> tapEvents = CVodirGestureRecogniser::DecomposeGesture(tap, {100.0f, 60.0f});
    // Two touches map to button 2, and two taps to two down and up pairs whose click counts run 1
    // and then 2, after one move to the location.
    ExpectSteps(Steps(tapEvents),
                {{kKEventMouseMoved, 0, 0},
                 {kKEventMouseDown, kKMouseButton2, 1},
                 {kKEventMouseUp, kKMouseButton2, 1},
                 {kKEventMouseDown, kKMouseButton2, 2},
                 {kKEventMouseUp, kKMouseButton2, 2}},
                "two-finger double tap");
    // Window to global coordinates, and the delta from the previous mouse location.
    EXPECT_EQ(tapEvents[0].GetMouseLocation(), NPointT<float>(110.0f, 70.0f));
    EXPECT_EQ(tapEvents[0].GetMouseDelta(), NVectorT<float>(10.0f, 10.0f));
    EXPECT_EQ(tapEvents[0].GetWindow(), &window);

    CVodirEvent noTaps = gesture(kKEventGestureTap, kKGestureFinished);
    noTaps.SetGestureTouches(1);
    // A tap with no taps yields only the move to its location.
    ExpectSteps(Steps(CVodirGestureRecogniser::DecomposeGesture(noTaps, {})), {{kKEventMouseMoved, 0, 0}}, "no taps");

    struct Case
    {
        KEventKind kind;
        KGestureStatus status;
        std::vector<MouseStep> steps;
    };
    // A pan drives button 1 as a drag. A press drives button 2 and ends with an up even when
    // cancelled. An unknown status, a swipe and a rotate produce no events.
    const Case cases[] = {
        {kKEventGesturePan, kKGestureBegan, {{kKEventMouseMoved, 0, 0}, {kKEventMouseDown, kKMouseButton1, 1}}},
        {kKEventGesturePan, kKGestureUpdated, {{kKEventMouseDragged, 0, 0}}},
        {kKEventGesturePan, kKGestureFinished, {{kKEventMouseDragged, 0, 0}, {kKEventMouseUp, kKMouseButton1, 1}}},
        {kKEventGesturePan, kKGestureCancelled, {{kKEventMouseDragged, 0, 0}, {kKEventMouseUp, kKMouseButton1, 1}}},
        {kKEventGesturePan, KGestureStatus(7), {}},
        {kKEventGesturePress, kKGestureBegan, {{kKEventMouseMoved, 0, 0}, {kKEventMouseDown, kKMouseButton2, 1}}},
        {kKEventGesturePress, kKGestureUpdated, {{kKEventMouseMoved, 0, 0}}},
        {kKEventGesturePress, kKGestureCancelled, {{kKEventMouseUp, kKMouseButton2, 1}}},
        {kKEventGestureSwipe, kKGestureFinished, {}},
        {kKEventGestureRotate, kKGestureBegan, {}},
    };
    for (const Case& c : cases)
        ExpectSteps(Steps(CVodirGestureRecogniser::DecomposeGesture(gesture(c.kind, c.status), {})), c.steps,
                    CVodirEvent::EncodeClassKind(kKEventClassGesture, c.kind).GetUTF8());

    // A pinch becomes a vertical scroll of plus 1.5 when it grows and minus 1.5 when it shrinks; a
    // scale of exactly 1 yields nothing.
    for (float scale : {1.5f, 0.5f, 1.0f})
    {
        CVodirEvent pinch = gesture(kKEventGesturePinch, kKGestureUpdated);
        pinch.SetGestureScale(scale);
        const std::vector<CVodirEvent> list = CVodirGestureRecogniser::DecomposeGesture(pinch, {});
        if (scale == 1.0f)
        {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].GetKind(), kKEventMouseScrolled);
        EXPECT_EQ(list[0].GetMouseScroll(), NVectorT<float>(0.0f, scale > 1.0f ? 1.5f : -1.5f));
    }
}

TEST_F(GestureRecogniser, ActivationRebuildsTheWindowOnlyOnChange)
{
    CVodirWindow window;
    window.CreateNative(NRectangleT<float>(0, 0, 400, 300), 0);
    CVodirUIWindow* native = window.GetNativeWindow();
    ASSERT_NE(native, nullptr);
    // This mask is what GetGestureMask returns for no kinds, and the list is expected to be empty
    // after it, so any recogniser seen later was added by an activation.
    native->RefreshGestureList(0xFFFFFFFFu);
    ASSERT_TRUE(native->GetRecognizers().empty());

    // The activate-all flag stands from construction: an empty list still activates all six kinds.
    CVodirGestureRecogniser::Get()->ActivateGestureEvents(&window, {}, {});
    // Ten recognisers match the ten bits that the three kind groups below clear together: 0x17,
    // 0x700 and 0xE0.
    EXPECT_EQ(native->GetRecognizers().size(), 10u);

    // Emptying the list again makes any rebuild by the next call show up as recognisers.
    native->RefreshGestureList(0xFFFFFFFFu);
    CVodirGestureRecogniser::Get()->ActivateGestureEvents(&window, {kKEventGestureTap}, {});
    EXPECT_TRUE(native->GetRecognizers().empty()) << "same window, kinds and options: nothing happens";
    CVodirGestureRecogniser::Get()->Reset();
    // Reset does not rebuild the native recognisers.
    EXPECT_TRUE(native->GetRecognizers().empty());
}

// The mask is the complement of the bits cleared for the requested kinds. An option word applies
// only under its own kind and narrows the cleared bits to a subset of that kind's bits. For a tap,
// 0x1 and 0x100 keep 0x3 and 0x5 of 0x17, and 0x101 keeps 0x1, the bits they share.
TEST(GestureMask, KindsAndOptionWordsPickTheRecognisers)
{
    using Options = std::unordered_map<KEventKind, unsigned long long>;
    struct Case
    {
        std::vector<KEventKind> kinds;
        Options options;
        uint32_t cleared;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{kKEventGestureTap}, {}, 0x17},
        {{kKEventGesturePan, kKEventGesturePinch, kKEventGestureRotate}, {}, 0x700},
        {{kKEventGesturePress, kKEventGestureSwipe}, {}, 0xE0},
        {{kKEventGestureTap}, {{kKEventGestureTap, 0x1}}, 0x3},            // one finger
        {{kKEventGestureTap}, {{kKEventGestureTap, 0x100}}, 0x5},          // single
        {{kKEventGestureTap}, {{kKEventGestureTap, 0x101}}, 0x1},          // both
        {{kKEventGestureTap}, {{kKEventGesturePan, 0x101}}, 0x17},         // no word of its own
        {{kKEventGesturePress}, {{kKEventGesturePress, 0x1}}, 0xA0},
        {{kKEventGesturePress}, {{kKEventGesturePress, 0x100}}, 0x60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVodirWindow::GetGestureMask(c.kinds, c.options), ~c.cleared) << std::hex << c.cleared;
}
} // namespace gesture_recogniser_tests

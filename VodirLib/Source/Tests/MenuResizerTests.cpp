/*
 * Tests three separate units: a tree of reference-counted menu items, the edit-action filter of a
 * text view, and a window resizer that keeps the aspect ratio of a base size taken from the
 * screen. The menu test builds a two-level tree and releases most creator references so the menus
 * own the items. It then checks lookup order, change notifications, moving a sub-menu and
 * releasing the root. The resizer fixture installs one fake 500 x 1000 screen and rebuilds the
 * display list from it before each test, then restores screens, displays and mouse position
 * afterwards.
 */
#include "Display/CVodirDisplayManager.h"
#include "Input/CVodirMouse.h"
#include "Window/CVodirMenu.h"
#include "Window/CVodirMenuItem.h"
#include "Window/CVodirTextView.h"
#include "Window/CVodirWindow.h"
#include "Window/CWindowResizer.h"

#include "UScreen.h"

#include <gtest/gtest.h>

#include <vector>

namespace menu_resizer_tests
{
// Records every state-change notification instead of acting on it, so a test can see exactly which
// setters send an update and which do not.
class CountingItem : public CVodirMenuItem
{
  public:
    CountingItem(const NString& text, int32_t command) : CVodirMenuItem(text, command) {}
    std::vector<KMenuUpdate> updates;

  protected:
    void UpdateState(KMenuUpdate what) override { updates.push_back(what); }
};

TEST(Menu, ItemsAreFoundDepthFirstAndSubmenusMove)
{
    auto* menu = new CVodirMenu();
    auto* first = new CountingItem("File", 1);
    auto* second = new CountingItem("Edit", 7);
    auto* sub = new CVodirMenu();
    auto* inner = new CVodirMenuItem("Open", 7);
    sub->AddItem(inner);
    first->SetSubmenu(sub);
    menu->AddItem(first);
    menu->AddItem(second);
    // Index 0 inserts at the front, so the order becomes Help, File, Edit: that is why Edit is at
    // index 2 and index 3 is past the end.
    menu->AddItem(new CVodirMenuItem("Help", 9), 0);
    // From here on the menus hold the only references.
    menu->GetItemAt(0)->Release();
    inner->Release();
    sub->Release();
    // File keeps its creator reference: it has to outlive the menu so the last checks can read its
    // count and parent.
    second->Release();

    // Lookup tests an item, then its sub-menu, before the next sibling: File (1) misses, its
    // sub-menu's Open (7) matches, and Edit (7) is never reached.
    EXPECT_EQ(menu->GetItem(7), inner) << "the sub-menu of an earlier item comes first";
    EXPECT_EQ(menu->GetItemIndex(second), 2);
    EXPECT_EQ(menu->GetItemAt(3), nullptr);
    EXPECT_EQ(inner->GetParent(), sub);

    // Drops the notifications sent while the tree was built, so only the setters below are
    // counted.
    first->updates.clear();
    first->SetEnabled(true);
    first->SetText("File");
    EXPECT_TRUE(first->updates.empty()) << "equal values send no update";
    first->SetChecked(true);
    EXPECT_EQ(first->updates, std::vector<KMenuUpdate>{kKMenuUpdateChecked});

    // Attaching the sub-menu to Edit detaches it from File; lookup for 7 now stops at Edit itself,
    // which is tested before its own sub-menu.
    second->SetSubmenu(sub);
    EXPECT_EQ(first->GetSubmenu(), nullptr) << "a sub-menu belongs to one item";
    EXPECT_EQ(sub->GetParentItem(), second);
    EXPECT_EQ(menu->GetItem(7), second);

    // The extra reference keeps the sub-menu alive through the root release, so its cleared parent
    // link can still be checked.
    sub->Retain();
    menu->Release(); // releases every item, and the second item its sub-menu
    EXPECT_EQ(first->GetRetainCount(), 1) << "only the creator's reference is left";
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(sub->GetParentItem(), nullptr);
    EXPECT_EQ(sub->GetRetainCount(), 1);
    sub->Release();
    first->Release();
}

TEST(TextView, EditMenuActionsAreRefused)
{
    // Built with a null argument, the view still answers action queries: the clipboard, selection
    // and style actions are refused and delete: is allowed.
    CVodirTextView view(nullptr);
    for (const char* action : {"paste:", "cut:", "copy:", "select:", "selectAll:", "toggleBoldface:",
                               "toggleItalics:", "toggleUnderline:"})
        EXPECT_FALSE(view.CanPerformAction(action)) << action;
    EXPECT_TRUE(view.CanPerformAction("delete:"));
    EXPECT_FALSE(view.autocorrectionEnabled);
    EXPECT_EQ(view.GetMText(), "");
}

class Resizer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // One screen of 500 x 1000 points at scale 2. The display manager is reset and rebuilt
        // after it, so its display list matches this screen only.
        UScreen::SetScreens({UScreen::Add(NRectangleT<float>(0, 0, 500, 1000), 2.0f)});
        CVodirDisplayManager::ResetForTesting();
        CVodirDisplayManager::BuildDisplayList();
    }
    void TearDown() override
    {
        UScreen::ResetForTesting();
        CVodirDisplayManager::ResetForTesting();
        // The resize test moves the mouse; putting it back at the origin stops later tests from
        // inheriting that position.
        CVodirMouse::SetPosition(NPointT<float>());
    }
};

TEST_F(Resizer, LimitsAndSnapDefaults)
{
    // Zero for every limit selects the defaults: a 400 x 300 minimum, step 25 and tolerance 3.
    const CWindowResizer defaults(nullptr, 0, 0, 0, 0);
    EXPECT_EQ(defaults.GetMinWidth(), 400u);
    EXPECT_EQ(defaults.GetMinHeight(), 300u);
    EXPECT_EQ(defaults.GetSnapStep(), 25u);
    EXPECT_EQ(defaults.GetSnapTolerance(), 3u);
    // The width 800 is kept, but the height 200 comes back as 300, and the tolerance 20 against
    // the step 10 falls back to 3.
    const CWindowResizer given(nullptr, 800, 200, 10, 20);
    EXPECT_EQ(given.GetMinWidth(), 800u);
    EXPECT_EQ(given.GetMinHeight(), 300u);
    EXPECT_EQ(given.GetSnapStep(), 10u);
    EXPECT_EQ(given.GetSnapTolerance(), 3u) << "a tolerance not below the step";
}

TEST_F(Resizer, ResizesSnapToTheBaseAreaAndStayOnTheScreen)
{
    // The selected resolution is the screen's portrait pixel size: a 500 x 1000 base.
    CVodirWindow window(NRectangleT<float>(0, 0, 500, 1000), 0);
    CWindowResizer resizer(&window, 0, 0, 0, 0);
    // The mouse is placed before the resize starts; at the middle of the window the resizer picks
    // centre anchors on both axes.
    CVodirMouse::SetPosition(NPointT<float>(250, 500)); // the middle: the centre stays
    resizer.SetResizeStarted(true);
    const NRectangleT<float> snapped =
        resizer.ResizeWhileMaintainingAspectRatio(window.GetFrame(), NRectangleT<float>(0, 0, 505, 1010), false);
    ASSERT_EQ(resizer.GetBaseSize(), NSizeT<float>(500, 1000)) << "the selected resolution in points";
    EXPECT_EQ(resizer.GetAnchor(), uint32_t(CWindowResizer::kAnchorCentreX | CWindowResizer::kAnchorCentreY));
    EXPECT_EQ(snapped, NRectangleT<float>(0, 0, 500, 1000)) << "102 % snaps to 100 %";

    const NRectangleT<float> small =
        resizer.ResizeWhileMaintainingAspectRatio(window.GetFrame(), NRectangleT<float>(0, 0, 400, 450), false);
    EXPECT_EQ(small.size, NSizeT<float>(400, 600)) << "36 % gives 300 x 600; the minimum width wins";
    // The start frame's centre is (250, 500). A 400 x 600 frame centred there has its origin at
    // (250 - 200, 500 - 300) = (50, 200).
    EXPECT_EQ(small.origin, NPointT<float>(50, 200)) << "centred on the start frame";

    NRectangleT<float> beyond(250, 0, 300, 400);
    // x 250 plus width 300 ends at 550, 50 past the 500-wide screen. With true the frame is moved
    // left; with false its width is cut.
    resizer.ConstrainNewSizeToDrawableDisplaySize(beyond, true);
    EXPECT_EQ(beyond, NRectangleT<float>(200, 0, 300, 400)) << "moved back by 50";
    beyond = NRectangleT<float>(250, 0, 300, 400);
    resizer.ConstrainNewSizeToDrawableDisplaySize(beyond, false);
    EXPECT_EQ(beyond, NRectangleT<float>(250, 0, 250, 400)) << "shrunk by 50";
}
} // namespace menu_resizer_tests

/*
 * Builds alert cards directly through their controllers' AlertController factories, lays them out
 * in a fixed frame and checks the resulting constraint formats and frames. It also checks button
 * order and enabling, option and table behaviour, and the record each controller reports. Helpers
 * build buttons from value and type pairs, collect a view's constraint formats and move frames
 * into card coordinates. Every test but the last runs without a main loop; the last presents
 * through the root controller on an NMainLoopThread with a scripted answer.
 */
#include "UserInterface/CVodirActivityAlertView.h"
#include "UserInterface/CVodirAlertViewController.h"
#include "UserInterface/CVodirOptionsAlertView.h"
#include "UserInterface/CVodirProgressAlertView.h"

#include "Testing/NMainLoopThread.h"
#include "UAlertPresenter.h"
#include "UApplication.h"
#include "ULayoutConstraint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace alert_view_tests
{
std::vector<KAlertButton> Buttons(const std::vector<std::pair<int, KAlertButtonType>>& list,
                                  const char* titleStem = "B")
{
    // Each title joins the stem and the value, so {1, kAlertButtonDefault} gives "B1", and every
    // button is enabled.
    std::vector<KAlertButton> buttons;
    for (const auto& [value, type] : list)
        buttons.push_back(KAlertButton{NString::Format("%s%d", titleStem, value), value, type, true});
    return buttons;
}

std::shared_ptr<CVodirCustomAlertViewController> Card(const std::vector<KAlertButton>& buttons,
                                                      const NString& message = "Message",
                                                      const KAlertButtonHandler& handler = nullptr)
{
    // The handler defaults to none. The card is laid out in a 375 by 667 frame before it is
    // returned, so its frames are final when a test reads them.
    auto controller = CVodirCustomAlertViewController::AlertController("Title", message, buttons, handler, nullptr);
    CVodirCustomAlertView* card = controller->GetCardView();
    card->SetFrame(NRectangleT<float>(0.0f, 0.0f, 375.0f, 667.0f));
    card->LayoutIfNeeded();
    return controller;
}

std::vector<NString> Formats(const UView& view)
{
    std::vector<NString> formats;
    // Consecutive constraints with the same format collapse into one entry, and constraints
    // without a format are skipped. Repeats that are not adjacent are kept, which does not matter
    // to HasFormat.
    for (const auto& constraint : view.GetConstraints())
        if (constraint->format.IsNotEmpty() &&
            (formats.empty() || formats.back() != constraint->format))
            formats.push_back(constraint->format);
    return formats;
}

bool HasFormat(const UView& view, const char* format)
{
    for (const NString& f : Formats(view))
        if (f == format)
            return true;
    return false;
}

// A frame in the card's coordinates.
NRectangleT<float> InCard(const UView* view, const UView* card)
{
    // Adds the origin of each ancestor up to the card but not the card's own. A view outside the
    // card is summed up to the root.
    NRectangleT<float> frame = view->GetFrame();
    for (const UView* up = view->GetSuperview(); up != nullptr && up != card; up = up->GetSuperview())
    {
        frame.origin.x += up->GetFrame().origin.x;
        frame.origin.y += up->GetFrame().origin.y;
    }
    return frame;
}
} // namespace alert_view_tests

using namespace alert_view_tests;

TEST(AlertCard, ButtonsAreOrderedByTypeAndTheDefaultIsBold)
{
    struct Case
    {
        std::vector<std::pair<int, KAlertButtonType>> given;
        std::vector<int32_t> shown;
    };
    // Alternate buttons come first, then other buttons in the order given, and the default last.
    // With 10 Other, 11 Default and 12 Other, the card shows 10, 12, 11.
    const Case cases[] = {
        {{{10, kAlertButtonDefault}, {11, kAlertButtonAlternate}}, {11, 10}},
        {{{10, kAlertButtonDefault}, {11, kAlertButtonAlternate}, {12, kAlertButtonOther}}, {11, 12, 10}},
        {{{10, kAlertButtonOther}, {11, kAlertButtonDefault}, {12, kAlertButtonOther}}, {10, 12, 11}},
    };
    for (const Case& c : cases)
    {
        auto controller = Card(Buttons(c.given));
        CVodirCustomAlertView* card = controller->GetCardView();
        std::vector<int32_t> shown;
        for (const auto& button : card->mUIButtons)
        {
            shown.push_back(button->mCmdID);
            // Only the last button, which is the default, is bold, and every button has an 11.5
            // left inset.
            EXPECT_EQ(button->font.bold, button.get() == card->mUIButtons.back().get());
            EXPECT_EQ(button->contentEdgeInsets.left, 11.5);
        }
        EXPECT_EQ(shown, c.shown);
        // There is one separator per button: separator 0 above the button area, then one before
        // each further button.
        EXPECT_EQ(card->mSeparators.size(), c.shown.size());
    }
}

TEST(AlertCard, TwoShortButtonsSitSideBySide)
{
    auto controller = Card(Buttons({{1, kAlertButtonDefault}, {2, kAlertButtonAlternate}}));
    CVodirCustomAlertView* card = controller->GetCardView();
    ASSERT_NE(card->doubleButtonView, nullptr);
    // Two short buttons share one row at equal width, with a 1-point separator between them.
    EXPECT_TRUE(HasFormat(*card->doubleButtonView, "H:|[Button0][Separator1(1)][Button1(==Button0)]|"));
    EXPECT_TRUE(HasFormat(*card, "H:|-(>=20)-[_mAlertBackgroundView(>=MIN_ALERT_WIDTH)]-(>=20)-|"));

    const UView* background = card->GetAlertBackgroundView();
    // The background takes its minimum width of 270 and is centred at (375 - 270) / 2 = 52.5.
    EXPECT_EQ(background->GetFrame().size.width, 270.0f);
    EXPECT_EQ(background->GetFrame().origin.x, (375.0f - 270.0f) / 2.0f);
    NRectangleT<float> left = InCard(card->mUIButtons[0].get(), card);
    NRectangleT<float> separator = InCard(card->mSeparators[1].get(), card);
    NRectangleT<float> right = InCard(card->mUIButtons[1].get(), card);
    EXPECT_EQ(left.size.width, right.size.width);
    EXPECT_EQ(separator.size.width, 1.0f);
    EXPECT_EQ(left.origin.x + left.size.width, separator.origin.x);
    EXPECT_EQ(separator.origin.x + 1.0f, right.origin.x);
    EXPECT_EQ(left.origin.y, right.origin.y);
    EXPECT_EQ(card->mSeparators[0]->GetFrame().size.height, 1.0f);
    EXPECT_EQ(card->mSeparators[0]->GetFrame().size.width, 270.0f);
    // The buttons end the card.
    EXPECT_EQ(card->doubleButtonView->GetFrame().origin.y + card->doubleButtonView->GetFrame().size.height,
              background->GetFrame().size.height);
}

TEST(AlertCard, LongButtonsStack)
{
    // 2w + 1 >= 270 stacks, w the wider (bold) button: 11 characters stay below, 12 reach it.
    const auto widest = [](const CVodirCustomAlertView* card)
    {
        return std::max(card->mUIButtons[0]->GetIntrinsicContentSize(0.0f).width,
                        card->mUIButtons[1]->GetIntrinsicContentSize(0.0f).width);
    };
    // The titles "Long tit n1" and "Long tit n2" are 11 characters, which keeps 2w + 1 below 270,
    // so the pair stays side by side.
    auto below = Card(Buttons({{1, kAlertButtonDefault}, {2, kAlertButtonAlternate}}, "Long tit n"));
    EXPECT_LT(2.0f * widest(below->GetCardView()) + 1.0f, 270.0f);
    EXPECT_NE(below->GetCardView()->doubleButtonView, nullptr);

    // One more character reaches the limit. The buttons then stack at full width, each below its
    // own 1-point separator.
    auto controller = Card(Buttons({{1, kAlertButtonDefault}, {2, kAlertButtonAlternate}}, "Long titl n"));
    CVodirCustomAlertView* card = controller->GetCardView();
    EXPECT_GE(2.0f * widest(card) + 1.0f, 270.0f);
    EXPECT_EQ(card->doubleButtonView, nullptr);
    const UView* background = card->GetAlertBackgroundView();
    EXPECT_TRUE(HasFormat(*background, "V:|[ScrollView][Separator0(1)][Button0][Separator1(1)][Button1]|"));
    NRectangleT<float> first = card->mUIButtons[0]->GetFrame();
    NRectangleT<float> second = card->mUIButtons[1]->GetFrame();
    EXPECT_EQ(first.size.width, background->GetFrame().size.width);
    EXPECT_EQ(second.origin.y, first.origin.y + first.size.height + 1.0f);
}

TEST(AlertCard, ContentChainFollowsTheMessage)
{
    auto withMessage = Card(Buttons({{1, kAlertButtonDefault}}));
    UView* content = withMessage->GetCardView()->GetAlertContentView();
    // Title and message are 3.5 apart inside standard margins. The title starts at 20 and is 270 -
    // 40 = 230 wide, the same as the message's wrap width.
    EXPECT_TRUE(HasFormat(*content, "V:|-[Title]-3.5-[Message]-|"));
    const KAlertTextView& title = *withMessage->GetCardView()->mTitleTextView;
    const KAlertTextView& message = *withMessage->GetCardView()->mMessageTextView;
    EXPECT_EQ(title.GetFrame().origin.y, 20.0f);
    EXPECT_EQ(message.GetFrame().origin.y, title.GetFrame().origin.y + title.GetFrame().size.height + 3.5f);
    EXPECT_EQ(title.GetFrame().size.width, 270.0f - 40.0f);
    EXPECT_TRUE(title.font.bold);
    EXPECT_EQ(message.preferredMaxLayoutWidth, 230.0f);

    // With no message and no buttons, the content chain holds only the title, and the background
    // ends with the scroll view.
    auto empty = Card({}, "");
    CVodirCustomAlertView* card = empty->GetCardView();
    EXPECT_TRUE(HasFormat(*card->GetAlertContentView(), "V:|-[Title]-|"));
    EXPECT_TRUE(HasFormat(*card->GetAlertBackgroundView(), "V:|[ScrollView]|"));
    // Without buttons the card ends at the bottom of the scroll view.
    EXPECT_EQ(card->GetAlertScrollView()->GetFrame().size.height, card->GetAlertBackgroundView()->GetFrame().size.height);
    EXPECT_EQ(card->GetAlertBackgroundView()->GetFrame().size.height, 20.0f + 21.0f + 20.0f);

    // A long message wraps within the card, and a very long one scrolls inside a card that fits the screen.
    NString longText;
    for (int i = 0; i < 400; ++i)
        longText += "word ";
    auto tall = Card(Buttons({{1, kAlertButtonDefault}}), longText);
    CVodirCustomAlertView* tallCard = tall->GetCardView();
    EXPECT_EQ(tallCard->GetAlertBackgroundView()->GetFrame().size.width, 375.0f - 40.0f);
    EXPECT_EQ(tallCard->GetAlertBackgroundView()->GetFrame().size.height, 667.0f - 40.0f);
    EXPECT_GT(tallCard->GetAlertContentView()->GetFrame().size.height,
              tallCard->GetAlertScrollView()->GetFrame().size.height);
}

TEST(AlertCard, PressesEnableAndUpdateThroughTheAlert)
{
    std::vector<int32_t> pressed;
    auto controller = Card(Buttons({{3, kAlertButtonDefault}, {4, kAlertButtonOther}, {3, kAlertButtonAlternate}}),
                           "M",
                           [&](const CVodirAlert*, int value)
                           {
                               pressed.push_back(value);
                               return false;
                           });
    // Both value-3 buttons are disabled. A press on a disabled value returns false and skips the
    // handler, so the handler sees 4 first and 3 only after re-enabling.
    controller->SetButtonsEnabled(false, 3);
    for (const auto& button : controller->GetCardView()->mUIButtons)
        EXPECT_EQ(button->enabled, button->mCmdID != 3);
    EXPECT_FALSE(controller->PressButton(3));
    EXPECT_TRUE(controller->PressButton(4));
    controller->SetButtonsEnabled(true, 3);
    EXPECT_TRUE(controller->PressButton(3));
    EXPECT_EQ(pressed, (std::vector<int32_t>{4, 3}));

    // Title and message changes are reflected in the controller's record.
    controller->SetTitle("New title");
    controller->SetMessage("New message");
    EXPECT_EQ(controller->GetAlertRecord().title, "New title");
    EXPECT_EQ(controller->GetAlertRecord().message, "New message");

    // No handler: a press does nothing.
    auto silent = Card(Buttons({{1, kAlertButtonDefault}}));
    EXPECT_TRUE(silent->PressButton(1));
}

TEST(AlertCard, OptionsComeTwoToARowAndWriteTheCheckboxes)
{
    // Three checkboxes make two rows. The first row holds two options of equal width, 8 apart, and
    // the third option fills the second row alone.
    std::vector<VodirAlertCheckbox> checkboxes{{"One", "", false, kAlertCheckboxColourRed},
                                               {"Two", "", true, kAlertCheckboxColourDefault},
                                               {"Three", "", false, KAlertCheckboxColour(16)}};
    std::vector<std::pair<VodirAlertCheckbox*, bool>> seen;
    auto controller = CVodirOptionsAlertViewController::AlertController(
        "Options", "", Buttons({{1, kAlertButtonDefault}}), nullptr, checkboxes,
        [&](VodirAlertCheckbox* checkbox) { seen.emplace_back(checkbox, checkbox->state); }, nullptr);
    auto* card = static_cast<CVodirOptionsAlertView*>(controller->GetCardView());
    card->SetFrame(NRectangleT<float>(0.0f, 0.0f, 375.0f, 667.0f));
    card->LayoutIfNeeded();

    ASSERT_EQ(card->mUIOptionPairs.size(), 2u);
    EXPECT_EQ(card->mUIOptionPairs[0]->GetSubviews().size(), 2u);
    EXPECT_EQ(card->mUIOptionPairs[1]->GetSubviews().size(), 1u);
    EXPECT_TRUE(HasFormat(*card->GetAlertContentView(), "V:|-[Title]-[OptionPair0]-[OptionPair1]-|"));
    EXPECT_EQ(card->mUIOptions[0]->GetFrame().size.width, card->mUIOptions[1]->GetFrame().size.width);
    EXPECT_EQ(card->mUIOptions[1]->GetFrame().origin.x,
              card->mUIOptions[0]->GetFrame().size.width + 8.0f);
    EXPECT_EQ(card->mUIOptions[2]->GetFrame().size.width, card->mUIOptionPairs[1]->GetFrame().size.width);
    EXPECT_GT(card->mUIOptionPairs[1]->GetFrame().origin.y, card->mUIOptionPairs[0]->GetFrame().origin.y);

    EXPECT_FALSE(card->mUISwitches[0]->IsOn());
    EXPECT_TRUE(card->mUISwitches[1]->IsOn());
    // The red colour gives a red tint, while the default colour and colour 16 leave the tint
    // unset.
    EXPECT_EQ(card->mUISwitches[0]->onTintColor, NColor(1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(card->mUISwitches[1]->onTintColor.has_value());
    EXPECT_FALSE(card->mUISwitches[2]->onTintColor.has_value());

    // The checkbox holds the new state by the time the callback runs.
    EXPECT_TRUE(controller->ToggleOption(0, true));
    EXPECT_TRUE(controller->ToggleOption(1, false));
    EXPECT_FALSE(controller->ToggleOption(3, true));
    EXPECT_EQ(seen, (std::vector<std::pair<VodirAlertCheckbox*, bool>>{{&checkboxes[0], true},
                                                                        {&checkboxes[1], false}}));
    EXPECT_TRUE(checkboxes[0].state);
    EXPECT_FALSE(checkboxes[1].state);
    // The record counts all three checkboxes.
    EXPECT_EQ(controller->GetAlertRecord().options, 3u);
}

TEST(AlertCard, TablesShowFourRowsAndChooseOnlyWhenSelectable)
{
    std::vector<KAlertTableItem> items;
    for (const char* row : {"r0", "r1", "r2", "r3", "r4", "r5"})
        items.push_back(KAlertTableItem{row, NString("second ") + row});
    std::vector<NString> chosen;
    auto controller = CVodirTableAlertViewController::AlertController(
        "Pick", "", Buttons({{1, kAlertButtonDefault}}), nullptr, items,
        [&](const KAlertTableItem& item) { chosen.push_back(item.secondText); }, nullptr);
    auto* card = controller->GetTableView();
    card->SetFrame(NRectangleT<float>(0.0f, 0.0f, 1024.0f, 768.0f));
    card->LayoutIfNeeded();

    // The table's minimum height is four times the first cell's height at 540 width, truncated to
    // int before multiplying.
    const float rowHeight = card->mTableView->GetCell(UIndexPath{0, 0})->GetIntrinsicContentSize(540.0f).height;
    const std::string fourRows = NString::Format("V:|-[Title]-[Table(>=%d)]-|", int(rowHeight) * 4).GetUTF8();
    EXPECT_TRUE(HasFormat(*card->GetAlertContentView(), fourRows.c_str()));
    EXPECT_TRUE(HasFormat(*card->GetAlertContentView(), "H:|-[_mTableView(>=540)]-|"));
    EXPECT_GE(card->mTableView->GetFrame().size.height, 4.0f * float(int(rowHeight)));
    EXPECT_GE(card->mTableView->GetFrame().size.width, 540.0f);
    ASSERT_EQ(card->mTableView->GetNumberOfRows(0), 6u);
    const ULabel* label = card->mTableView->GetCell(UIndexPath{0, 5})->GetTextLabel();
    EXPECT_EQ(label->text, "r5");
    EXPECT_EQ(label->numberOfLines, 0);
    // Row labels wrap without a line limit and are centred.
    EXPECT_EQ(label->textAlignment, UTextAlignment::Center);

    // Choosing row 5 calls the handler with that item and then clears the selection. Row 6 is past
    // the six rows and is refused.
    EXPECT_TRUE(controller->ChooseRow(5));
    EXPECT_FALSE(controller->ChooseRow(6));
    EXPECT_EQ(chosen, std::vector<NString>{"second r5"});
    EXPECT_FALSE(card->mTableView->GetSelectedRow().has_value()); // deselected after the choice
    const UAlertRecord record = controller->GetAlertRecord();
    EXPECT_EQ(record.kind, UAlertKind::Table);
    EXPECT_EQ(record.rows, 6u);
    EXPECT_TRUE(record.selectable);

    // Without a handler the rows show but cannot be chosen.
    auto fixed = CVodirTableAlertViewController::AlertController("Rows", "", Buttons({{1, kAlertButtonDefault}}),
                                                                 nullptr, items, nullptr, nullptr);
    EXPECT_FALSE(fixed->ChooseRow(0));
    EXPECT_FALSE(fixed->GetAlertRecord().selectable);
    EXPECT_EQ(fixed->GetAlertRecord().rows, 6u);
}

TEST(AlertCard, ProgressAndActivityCards)
{
    auto progress = CVodirProgressAlertViewController::AlertController("Loading", "", {}, nullptr, nullptr);
    // Progress starts at 0 and reads back the value set.
    EXPECT_EQ(progress->GetProgress(), 0.0);
    progress->SetProgress(0.25);
    EXPECT_EQ(progress->GetProgress(), 0.25);
    auto* progressCard = static_cast<CVodirProgressAlertView*>(progress->GetCardView());
    progressCard->SetFrame(NRectangleT<float>(0.0f, 0.0f, 375.0f, 667.0f));
    progressCard->LayoutIfNeeded();
    // The bar's container is 10 tall, and the bar spans 230, the card width less its margins.
    EXPECT_EQ(progressCard->mProgressViewContainer->GetFrame().size.height, 10.0f);
    EXPECT_EQ(progressCard->mProgressView->GetFrame().size.width, 230.0f);
    EXPECT_EQ(progress->GetAlertRecord().kind, UAlertKind::Progress);

    auto activity = CVodirActivityAlertViewController::AlertController("Wait", "", {}, nullptr, nullptr);
    auto* activityCard = static_cast<CVodirActivityAlertView*>(activity->GetCardView());
    // The indicator is already animating when the card is created, before any layout.
    EXPECT_TRUE(activityCard->mActivityIndicatorView->IsAnimating());
    EXPECT_EQ(activityCard->mActivityIndicatorView->GetStyle(), UActivityIndicatorStyle::Gray);
    activityCard->SetFrame(NRectangleT<float>(0.0f, 0.0f, 375.0f, 667.0f));
    activityCard->LayoutIfNeeded();
    EXPECT_TRUE(HasFormat(*activityCard->GetAlertContentView(), "V:|-[Title]-[ActivityIndicator]-|"));
    EXPECT_EQ(activity->modalPresentationStyle, 4);
    EXPECT_EQ(activity->modalTransitionStyle, 2);
}

TEST(AlertCard, ControllersAnswerTheSharedOrientationMask)
{
    auto controller = Card({});
    // With no mask set, 30 is reported. A nonzero mask set through ViewSetInterfaceOrientationMask
    // applies to every controller, and setting 0 restores 30.
    EXPECT_EQ(controller->SupportedInterfaceOrientations(), 30u);
    EXPECT_TRUE(controller->ShouldAutorotate());
    EXPECT_FALSE(controller->PrefersHomeIndicatorAutoHidden());
    CVodirUIViewController::ViewSetInterfaceOrientationMask(2);
    EXPECT_EQ(controller->SupportedInterfaceOrientations(), 2u);
    CVodirUIViewController::ViewSetInterfaceOrientationMask(0);
    EXPECT_EQ(controller->SupportedInterfaceOrientations(), 30u);
}

TEST(AlertCard, ScriptedAnswerPressesTheButtonOfItsValue)
{
    // This test has no fixture, so it owns its main loop and resets the presenter and log itself.
    NMainLoopThread mainLoop;
    UAlertPresenter::Reset();
    UAlertPresenter::SetLog([](const NString&) {});
    std::atomic<int> pressed{0};
    std::shared_ptr<CVodirCustomAlertViewController> controller;
    mainLoop.RunSync(
        [&]
        {
            // The controller is built and presented on the main thread, and its handler dismisses
            // the card itself after recording the value.
            controller = CVodirCustomAlertViewController::AlertController(
                "Title", "Message", Buttons({{7, kAlertButtonDefault}, {8, kAlertButtonAlternate}}),
                [&](const CVodirAlert*, int value)
                {
                    pressed = value;
                    UApplication::GetRootViewController()->Dismiss(nullptr);
                    return false;
                },
                nullptr);
            // The answer is scripted before Present, so the presenter finds it when the card
            // appears and presses the button whose value is 7.
            UAlertPresenter::Script(UAlertAnswer::Press(7));
            UApplication::GetRootViewController()->Present(controller, nullptr);
        });
    // Waits up to about two seconds for the press to arrive from the main thread.
    for (int i = 0; i < 1000 && pressed.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(pressed.load(), 7);
    std::vector<UAlertRecord> shown = UAlertPresenter::GetShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Title");
    ASSERT_EQ(shown[0].buttons.size(), 2u);
    // The record lists the alternate 8 first and the default last, in bold.
    EXPECT_EQ(shown[0].buttons[0].value, 8);
    EXPECT_TRUE(shown[0].buttons[1].bold);
    // The controller is released on the main thread, before the loop stops at the end of the test.
    mainLoop.RunSync([&] { controller.reset(); });
    UAlertPresenter::SetLog(nullptr);
    UAlertPresenter::Reset();
}

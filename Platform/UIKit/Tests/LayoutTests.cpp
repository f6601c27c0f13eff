/*
 * Tests visual format parsing, the layout solver, label wrapping inside a scroll view, and button
 * presses and sizing. Tree builds a 300 by 200 root with subviews a and b and names them for the
 * parser. Each test adds constraints to the view that holds the named views, lays out the root,
 * then compares frames.
 */
#include "UButton.h"
#include "ULabel.h"
#include "ULayoutConstraint.h"
#include "UScrollView.h"
#include "UView.h"

#include <gtest/gtest.h>

namespace layout_tests
{
struct Tree
{
    std::shared_ptr<UView> root = std::make_shared<UView>(NRectangleT<float>(0.0f, 0.0f, 300.0f, 200.0f));
    std::shared_ptr<UView> a = std::make_shared<UView>();
    std::shared_ptr<UView> b = std::make_shared<UView>();
    Tree()
    {
        root->AddSubview(a);
        root->AddSubview(b);
    }
    // Only a and b are named, so a format that names c is refused.
    std::map<std::string, UView*> Views() const { return {{"a", a.get()}, {"b", b.get()}}; }
};
} // namespace layout_tests

using namespace layout_tests;

TEST(VisualFormat, ParsesTheLanguageAndRefusesWhatItCannotRead)
{
    struct Case
    {
        const char* format;
        // Expected constraint count; 0 means refused.
        size_t constraints; // 0: refused
    };
    const Case cases[] = {
        {"H:|[a]|", 2},
        {"|-[a]-8-[b(==a)]-|", 4},
        {"V:|-(>=20)-[a(>=MIN)]-(>=20)-|", 3},
        {"H:[a(10,<=50@250)]", 2},
        {"H:|[a][b]|", 3},
        {"H:|[a]-[c]|", 0},   // unknown view
        {"H:|[a(UNKNOWN)]|", 0},
        {"H:|[a", 0},
        {"H:|-(>=)-[a]|", 0},
        {"", 0},
    };
    for (const Case& c : cases)
    {
        Tree tree;
        // The metrics map supplies MIN = 100, so a(>=MIN) resolves while UNKNOWN is refused.
        auto constraints = ULayoutConstraint::ConstraintsWithVisualFormat(c.format, {{"MIN", 100.0}}, tree.Views());
        EXPECT_EQ(constraints.size(), c.constraints) << c.format;
        for (const auto& constraint : constraints)
            EXPECT_EQ(constraint->format, c.format);
    }
    Tree tree;
    auto low = ULayoutConstraint::ConstraintsWithVisualFormat("H:[a(10,<=50@250)]", {}, tree.Views());
    ASSERT_EQ(low.size(), 2u);
    // "10,<=50@250" yields two constraints; the second is at most 50 at priority 250.
    EXPECT_EQ(low[1]->relation, ULayoutRelation::LessOrEqual);
    EXPECT_EQ(low[1]->constant, 50.0);
    EXPECT_EQ(low[1]->priority, 250.0f);
}

TEST(LayoutSolver, MinimumGapsCentreAndTiedViewsShare)
{
    Tree tree;
    tree.root->AddConstraints(
        ULayoutConstraint::ConstraintsWithVisualFormat("H:|-(>=10)-[a(100)]-(>=10)-|", {}, tree.Views()));
    tree.root->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("V:|[a]-4-[b]|", {}, tree.Views()));
    tree.root->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("H:|-[b]-|", {}, tree.Views()));
    tree.root->LayoutIfNeeded();
    // Equally hugging views: the last one takes the slack.
    EXPECT_EQ(tree.a->GetFrame(), NRectangleT<float>(100.0f, 0.0f, 100.0f, 0.0f));
    // The default margins leave b at x 8 with width 300 - 16 = 284.
    EXPECT_EQ(tree.b->GetFrame(), NRectangleT<float>(8.0f, 4.0f, 284.0f, 196.0f));

    Tree tied;
    tied.root->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("H:|[a][b(==a)]|", {}, tied.Views()));
    tied.root->LayoutIfNeeded();
    // b equals a and together they fill 300, so each is 150 and b starts at 150.
    EXPECT_EQ(tied.a->GetFrame().size.width, 150.0f);
    EXPECT_EQ(tied.b->GetFrame().origin.x, 150.0f);
}

TEST(LayoutSolver, LabelsWrapAndScrollViewsKeepTallContent)
{
    auto root = std::make_shared<UView>(NRectangleT<float>(0.0f, 0.0f, 100.0f, 50.0f));
    auto scroll = std::make_shared<UScrollView>();
    auto content = std::make_shared<UView>();
    auto label = std::make_shared<ULabel>();
    // 0 lets the label wrap onto as many lines as it needs.
    label->numberOfLines = 0;
    label->font = UFont::SystemFont(10.0);
    label->text = NString("forty characters of text, to be wrapped.");
    root->AddSubview(scroll);
    scroll->AddSubview(content);
    content->AddSubview(label);
    std::map<std::string, UView*> views{{"scroll", scroll.get()}, {"content", content.get()}, {"label", label.get()}};
    root->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("H:|[scroll]|", {}, views));
    root->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("V:|[scroll]|", {}, views));
    scroll->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("H:|[content]|", {}, views));
    scroll->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("V:|[content]|", {}, views));
    content->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("H:|[label]|", {}, views));
    content->AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat("V:|[label]|", {}, views));
    root->LayoutIfNeeded();
    // 40 characters at 5 points: 200 points of text in 100 wide, two lines of 12.
    EXPECT_EQ(label->GetIntrinsicContentSize(100.0f), NSizeT<float>(200.0f, 24.0f));
    EXPECT_EQ(label->GetFrame().size.width, 100.0f);
    // The two lines need 24, which fits in 50, so the content is stretched to 50.
    EXPECT_EQ(content->GetFrame().size.height, 50.0f); // fits: stretched to the scroll view

    // 40 + 40 + 40 + 40 = 160 characters, 800 points, which at 100 wide makes 8 lines of 12, or
    // 96.
    label->text = NString("forty characters of text, to be wrapped.forty characters of text, to be wrapped.") +
                  label->text + label->text;
    root->LayoutIfNeeded();
    EXPECT_EQ(label->GetFrame().size.height, 96.0f);
    EXPECT_EQ(content->GetFrame().size.height, 96.0f); // taller than the scroll view: it scrolls
    EXPECT_EQ(scroll->GetFrame().size.height, 50.0f);
}

TEST(Button, PressRunsTheActionOnlyWhenEnabled)
{
    UButton button;
    int presses = 0;
    // Press reports false while there is no action; once disabled it also reports false, so
    // presses stays at 1.
    EXPECT_FALSE(button.Press());
    button.SetPrimaryAction([&](UButton*) { presses++; });
    EXPECT_TRUE(button.Press());
    button.enabled = false;
    EXPECT_FALSE(button.Press());
    EXPECT_EQ(presses, 1);
    button.SetTitle("OK");
    button.contentEdgeInsets = UEdgeInsets{1.0, 2.0, 3.0, 4.0};
    // The insets add left 2 and right 4 across and top 1 and bottom 3 down to the title's 17 by
    // 21.
    EXPECT_EQ(button.GetIntrinsicContentSize(0.0f), NSizeT<float>(17.0f + 6.0f, 21.0f + 4.0f));
}

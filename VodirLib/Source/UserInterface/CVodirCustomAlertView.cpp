/*
 * Builds and lays out the alert card. The constructor creates the view tree: background, then
 * scroll view, then content view, then title and message. InitButtons adds the buttons in sorted
 * order, each with a separator, either side by side in a shared row or stacked. UpdateConstraints
 * rebuilds every Auto Layout constraint from visual formats, and subclasses add their content
 * through InitSubclassConstraints. LayoutSubviews triggers that rebuild only while the card has no
 * constraints of its own.
 */
#include "UserInterface/CVodirCustomAlertView.h"

#include "ULayoutConstraint.h"

#include <algorithm>

namespace
{
constexpr double kButtonInset = 11.5;
const NColor kSeparatorColour(0.83f, 0.83f, 0.83f);

// Sort key for InitButtons: kAlertButtonAlternate ranks 0 and comes first, kAlertButtonDefault
// ranks 2 and comes last, and every other type ranks 1. The stable sort keeps the caller's order
// within a rank, so [Default, X, Alternate], with X of any other type, becomes [Alternate, X,
// Default].
int TypeRank(KAlertButtonType type)
{
    if (type == kAlertButtonAlternate)
        return 0;
    if (type == kAlertButtonDefault)
        return 2;
    return 1;
}

// Recursively clears the constraints of the view and of every descendant, so UpdateConstraints
// starts from nothing and never adds a constraint twice.
void RemoveConstraintsBelow(UView& view)
{
    view.RemoveAllConstraints();
    for (const auto& child : view.GetSubviews())
        RemoveConstraintsBelow(*child);
}
} // namespace

CVodirCustomAlertView::CVodirCustomAlertView(const NRectangleT<float>& frame) : UView(frame)
{
    mAlertBackgroundView = std::make_shared<UView>();
    mAlertBackgroundView->backgroundColor = NColor(1.0f, 1.0f, 1.0f);
    mAlertBackgroundView->cornerRadius = 13.0;
    mAlertScrollView = std::make_shared<UScrollView>();
    mAlertContentView = std::make_shared<UView>();
    mAlertContentView->layoutMargins = UEdgeInsets{20.0, 20.0, 20.0, 20.0};
    mTitleTextView = std::make_shared<KAlertTextView>(NRectangleT<float>());
    mTitleTextView->font = UFont::BoldSystemFont(UFont::PointSizeForTextStyle(UFontTextStyle::Headline));
    mMessageTextView = std::make_shared<KAlertTextView>(NRectangleT<float>());
    // These five views are placed only by the constraints built in UpdateConstraints, so their
    // autoresizing masks must not add constraints of their own.
    for (UView* view : std::initializer_list<UView*>{mAlertBackgroundView.get(), mAlertScrollView.get(),
                                                     mAlertContentView.get(), mTitleTextView.get(),
                                                     mMessageTextView.get()})
        view->translatesAutoresizingMaskIntoConstraints = false;

    AddSubview(mAlertBackgroundView);
    mAlertBackgroundView->AddSubview(mAlertScrollView);
    mAlertScrollView->AddSubview(mAlertContentView);
    mAlertContentView->AddSubview(mTitleTextView);
    mAlertContentView->AddSubview(mMessageTextView);
}

void CVodirCustomAlertView::InitButtons(const std::vector<KAlertButton>& buttons, const KAlertButtonHandler& handler,
                                        CVodirAlert* alert)
{
    // The handler and the alert are stored on the card, not in the buttons. Each button's action
    // calls ButtonPressed, which reads mButtonHandler at press time, so clearing it silences every
    // button at once.
    mButtonHandler = handler;
    mVodirAlert = alert;

    std::vector<KAlertButton> ordered = buttons;
    // Sorts a copy, so the caller's vector keeps its order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const KAlertButton& a, const KAlertButton& b)
                     { return TypeRank(a.type) < TypeRank(b.type); });
    for (const KAlertButton& record : ordered)
    {
        auto button = KUIAlertButton::ButtonWithType(UButtonType::System, record.value);
        button->translatesAutoresizingMaskIntoConstraints = false;
        button->contentEdgeInsets = UEdgeInsets{kButtonInset, kButtonInset, kButtonInset, kButtonInset};
        double size = UFont::PointSizeForTextStyle(UFontTextStyle::Body);
        // The default-type button gets the bold font; this is also the value GetAlertRecord later
        // reports as bold.
        button->font = record.type == kAlertButtonDefault ? UFont::BoldSystemFont(size) : UFont::SystemFont(size);
        button->SetTitle(record.title);
        button->enabled = record.enabled;
        button->SetPrimaryAction([this](UButton* sender) { ButtonPressed(static_cast<KUIAlertButton*>(sender)); });
        mUIButtons.push_back(button);
        auto separator = std::make_shared<UView>();
        separator->translatesAutoresizingMaskIntoConstraints = false;
        separator->backgroundColor = kSeparatorColour;
        // One separator is pushed per button in the same order, so mSeparators[i] belongs to
        // mUIButtons[i] in both layouts.
        mSeparators.push_back(separator);
    }

    // Two buttons share a row only when both fit at the wider one's width plus the 1-point
    // divider. With kMinAlertWidth 270, a widest intrinsic width of 134 gives 2*134+1 = 269 < 270
    // and a row, while 135 gives 271 and a stack.
    if (mUIButtons.size() == 2)
    {
        float widest = std::max(mUIButtons[0]->GetIntrinsicContentSize(0.0f).width,
                                mUIButtons[1]->GetIntrinsicContentSize(0.0f).width);
        if (2.0 * widest + 1.0 < kMinAlertWidth)
        {
            doubleButtonView = std::make_shared<UView>();
            doubleButtonView->translatesAutoresizingMaskIntoConstraints = false;
            // In the row, separator 0 spans the card above the pair and separator 1 stands between
            // the two buttons.
            doubleButtonView->AddSubview(mUIButtons[0]);
            doubleButtonView->AddSubview(mSeparators[1]);
            doubleButtonView->AddSubview(mUIButtons[1]);
            mAlertBackgroundView->AddSubview(mSeparators[0]);
            mAlertBackgroundView->AddSubview(doubleButtonView);
            // Returns so the stacking loop below does not add the same buttons a second time.
            return;
        }
    }
    for (size_t i = 0; i < mUIButtons.size(); ++i)
    {
        // Stacked: each button and its separator become direct children of the background; their
        // vertical order comes from the constraints, not from this insertion order.
        mAlertBackgroundView->AddSubview(mUIButtons[i]);
        mAlertBackgroundView->AddSubview(mSeparators[i]);
    }
}

void CVodirCustomAlertView::SetButtonsEnabled(bool enabled, int32_t command)
{
    for (const auto& button : mUIButtons)
        if (button->mCmdID == command)
            button->enabled = enabled;
}

void CVodirCustomAlertView::ButtonPressed(KUIAlertButton* sender)
{
    // Does nothing without a sender or once the handler was cleared, for example by
    // DetachFromAlert.
    if (sender == nullptr || !mButtonHandler)
        return;
    // The handler may dismiss the card and with it this view.
    KAlertButtonHandler handler = mButtonHandler;
    handler(mVodirAlert, sender->mCmdID);
}

void CVodirCustomAlertView::AddFormat(UView& view, const char* format, const ViewsDict& views,
                                      const std::map<std::string, double>& metrics)
{
    // The metrics map supplies the named numbers a format uses, such as MIN_ALERT_WIDTH below; the
    // views map supplies the names of the bracketed views.
    view.AddConstraints(ULayoutConstraint::ConstraintsWithVisualFormat(NString(format), metrics, views));
}

// The base card adds nothing, so its content chain ends right after the title or message.
void CVodirCustomAlertView::InitSubclassConstraints(std::string&, ViewsDict&)
{
}

void CVodirCustomAlertView::UpdateConstraints()
{
    // Starts from an empty set on the whole tree and rebuilds every constraint. Once this view
    // holds constraints again, LayoutSubviews stops calling this method.
    RemoveConstraintsBelow(*this);
    UView* background = mAlertBackgroundView.get();
    // Centres the card in this view. The formats below keep at least 20 points to every edge and
    // keep the card at least kMinAlertWidth wide.
    AddConstraint(ULayoutConstraint::Make(background, ULayoutAttribute::CenterX, ULayoutRelation::Equal, this,
                                          ULayoutAttribute::CenterX, 1.0, 0.0));
    AddConstraint(ULayoutConstraint::Make(background, ULayoutAttribute::CenterY, ULayoutRelation::Equal, this,
                                          ULayoutAttribute::CenterY, 1.0, 0.0));

    ViewsDict views{{"_mAlertBackgroundView", background},
                    {"_mAlertScrollView", mAlertScrollView.get()},
                    {"_mAlertContentView", mAlertContentView.get()},
                    {"_mTitleTextView", mTitleTextView.get()},
                    {"_mMessageTextView", mMessageTextView.get()}};
    AddFormat(*this, "H:|-(>=20)-[_mAlertBackgroundView(>=MIN_ALERT_WIDTH)]-(>=20)-|", views,
              {{"MIN_ALERT_WIDTH", kMinAlertWidth}});
    AddFormat(*this, "V:|-(>=20)-[_mAlertBackgroundView]-(>=20)-|", views);

    AddFormat(*background, "H:|[_mAlertScrollView]|", views);
    // The background's vertical chain runs from the scroll view through every separator and button
    // down to the bottom edge. With two stacked buttons it reads
    // V:|[ScrollView][Separator0(1)][Button0][Separator1(1)][Button1]|.
    std::string vertical = "V:|[ScrollView]";
    ViewsDict chain{{"ScrollView", mAlertScrollView.get()}};
    if (doubleButtonView != nullptr)
    {
        ViewsDict pair{{"Separator0", mSeparators[0].get()},
                       {"DoubleButton", doubleButtonView.get()},
                       {"Button0", mUIButtons[0].get()},
                       {"Separator1", mSeparators[1].get()},
                       {"Button1", mUIButtons[1].get()}};
        AddFormat(*background, "H:|[Separator0]|", pair);
        AddFormat(*background, "H:|[DoubleButton]|", pair);
        // Row layout: button 0, then a 1-point separator, then button 1 at the same width, filling
        // the row from edge to edge.
        AddFormat(*doubleButtonView, "H:|[Button0][Separator1(1)][Button1(==Button0)]|", pair);
        AddFormat(*doubleButtonView, "V:|[Button0]|", pair);
        AddFormat(*doubleButtonView, "V:|[Separator1]|", pair);
        AddFormat(*doubleButtonView, "V:|[Button1]|", pair);
        vertical += "[Separator0(1)][DoubleButton]";
        // The pair's names join the chain dictionary so the vertical format can refer to
        // Separator0 and DoubleButton.
        chain.insert(pair.begin(), pair.end());
    }
    else
    {
        for (size_t i = 0; i < mUIButtons.size(); ++i)
        {
            // Indexed names keep each view distinct in the shared chain dictionary. The horizontal
            // formats reuse fixed names in a dictionary made for one button at a time.
            std::string separator = NString::Format("Separator%d", int(i)).GetUTF8();
            std::string button = NString::Format("Button%d", int(i)).GetUTF8();
            ViewsDict one{{"Separator", mSeparators[i].get()}, {"Button", mUIButtons[i].get()}};
            AddFormat(*background, "H:|[Separator]|", one);
            AddFormat(*background, "H:|[Button]|", one);
            chain[separator] = mSeparators[i].get();
            chain[button] = mUIButtons[i].get();
            vertical += "[" + separator + "(1)][" + button + "]";
        }
    }
    vertical += "|";
    AddFormat(*background, vertical.c_str(), chain);

    AddFormat(*mAlertScrollView, "H:|[_mAlertContentView]|", views);
    AddFormat(*mAlertScrollView, "V:|[_mAlertContentView]|", views);
    // The content is as wide as the card, so the scroll view can only scroll vertically.
    background->AddConstraint(ULayoutConstraint::Make(mAlertContentView.get(), ULayoutAttribute::Width,
                                                      ULayoutRelation::Equal, background, ULayoutAttribute::Width,
                                                      1.0, 0.0));
    // The content matches the scroll view's height only at low priority, so a content that needs
    // more height wins over this match.
    auto height = ULayoutConstraint::Make(mAlertContentView.get(), ULayoutAttribute::Height, ULayoutRelation::Equal,
                                          mAlertScrollView.get(), ULayoutAttribute::Height, 1.0, 0.0);
    height->priority = kULayoutPriorityDefaultLow; // a tall content scrolls
    mAlertScrollView->AddConstraint(height);

    AddFormat(*mAlertContentView, "H:|-[_mTitleTextView]-|", views);
    AddFormat(*mAlertContentView, "H:|-[_mMessageTextView]-|", views);
    std::string content = "V:|-[Title]";
    ViewsDict contentViews{{"Title", mTitleTextView.get()}, {"Message", mMessageTextView.get()}};
    // The message and its 3.5-point gap join the chain only when the message has text. With an
    // empty message, the title is followed directly by subclass content or by the bottom margin.
    if (mMessageTextView->text.IsNotEmpty())
        content += "-3.5-[Message]";
    // Subclasses append their views after the title or message and register their names before the
    // chain is closed at the bottom margin.
    InitSubclassConstraints(content, contentViews);
    content += "-|";
    AddFormat(*mAlertContentView, content.c_str(), contentViews);
}

void CVodirCustomAlertView::LayoutSubviews()
{
    // Rebuilds only while this view holds no constraints. After the first layout, a change that
    // alters the chain, such as setting a message on a card first laid out without one, takes
    // effect only through an explicit UpdateConstraints call.
    if (GetConstraints().empty())
        UpdateConstraints();
}

/*
 * Builds the options card's switch rows and keeps each checkbox in step with its switch.
 * InitOptions makes one row view per checkbox, holding a switch and a label, and groups the rows
 * two at a time into pair views on the content view. InitSubclassConstraints lays out each row and
 * pair and chains the pairs into the card's vertical layout. Each switch keeps a pointer into the
 * caller's checkbox list, so that list must stay in place while the card lives.
 */
#include "UserInterface/CVodirOptionsAlertView.h"

// The member vectors stay parallel: index i of mUISwitches, mUILabels and mUIOptions all belong to
// checkbox i, and InitSubclassConstraints relies on that.
void CVodirOptionsAlertView::InitOptions(std::vector<VodirAlertCheckbox>& options, const OptionsHandler& handler)
{
    mOptionsHandler = handler;
    for (VodirAlertCheckbox& option : options)
    {
        auto toggle = std::make_shared<KUIAlertSwitch>(NRectangleT<float>(), &option);
        toggle->translatesAutoresizingMaskIntoConstraints = false;
        toggle->SetValueChangedAction([this](USwitch* sender) { OptionChanged(static_cast<KUIAlertSwitch*>(sender)); });
        auto label = std::make_shared<KAlertTextView>(NRectangleT<float>());
        label->translatesAutoresizingMaskIntoConstraints = false;
        label->text = option.text;
        label->textAlignment = UTextAlignment::Left;
        label->compressionResistance[0] = 750.0f;
        auto view = std::make_shared<UView>();
        view->translatesAutoresizingMaskIntoConstraints = false;
        view->AddSubview(toggle);
        view->AddSubview(label);
        mUISwitches.push_back(toggle);
        mUILabels.push_back(label);
        mUIOptions.push_back(view);
    }
    // Pairs rows by index. For example, five checkboxes give the pairs {0,1}, {2,3} and {4}, and
    // the last pair holds a single row.
    for (size_t i = 0; i < mUIOptions.size(); i += 2)
    {
        auto pair = std::make_shared<UView>();
        pair->translatesAutoresizingMaskIntoConstraints = false;
        pair->AddSubview(mUIOptions[i]);
        if (i + 1 < mUIOptions.size())
            pair->AddSubview(mUIOptions[i + 1]);
        mUIOptionPairs.push_back(pair);
        GetAlertContentView()->AddSubview(pair);
    }
}

void CVodirOptionsAlertView::OptionChanged(KUIAlertSwitch* sender)
{
    if (sender == nullptr)
        return;
    sender->SetState(sender->IsOn());
    // A missing handler or checkbox still leaves the switch state applied; only the notification
    // is skipped.
    if (mOptionsHandler && sender->mOption != nullptr)
        mOptionsHandler(sender->mOption);
}

void CVodirOptionsAlertView::InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views)
{
    for (size_t i = 0; i < mUIOptions.size(); ++i)
    {
        ViewsDict option{{"Switch", mUISwitches[i].get()}, {"Label", mUILabels[i].get()}};
        AddFormat(*mUIOptions[i], "H:|[Switch]-[Label]|", option);
        AddFormat(*mUIOptions[i], "V:|[Switch]|", option);
        AddFormat(*mUIOptions[i], "V:|[Label]|", option);
    }
    // Pair r holds options 2r and 2r+1, which matches how InitOptions filled them.
    for (size_t row = 0; row < mUIOptionPairs.size(); ++row)
    {
        UView& pair = *mUIOptionPairs[row];
        size_t first = row * 2;
        if (first + 1 < mUIOptions.size())
        {
            ViewsDict two{{"Option1", mUIOptions[first].get()}, {"Option2", mUIOptions[first + 1].get()}};
            // Two-option rows split the width evenly, because Option2's width is tied to
            // Option1's.
            AddFormat(pair, "H:|[Option1]-[Option2(Option1)]|", two);
            AddFormat(pair, "V:|[Option1]|", two);
            AddFormat(pair, "V:|[Option2]|", two);
        }
        else
        {
            ViewsDict one{{"Option", mUIOptions[first].get()}};
            AddFormat(pair, "H:|[Option]|", one);
            AddFormat(pair, "V:|[Option]|", one);
        }
        AddFormat(*GetAlertContentView(), "H:|-[Pair]-|", {{"Pair", &pair}});
        // Pairs are named OptionPair0, OptionPair1 and so on, so three pairs append
        // -[OptionPair0]-[OptionPair1]-[OptionPair2] to the chain.
        std::string name = NString::Format("OptionPair%d", int(row)).GetUTF8();
        views[name] = &pair;
        verticalLayout += "-[" + name + "]";
    }
}

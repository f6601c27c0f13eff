#pragma once

#include "UAlertController.h"

#include "NString.h"
#include "NanoTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// One scripted answer of the person in front of the screen.
struct UAlertAnswer
{
    enum class Action
    {
        Press,     // press the button with `value`
        ChooseRow, // choose table row `row`
        Cancel,    // leave without a button
        Ignore,    // never answer: the alert stays up
    };

    Action action = Action::Cancel;
    int32_t value = 0;
    size_t row = 0;
    std::vector<std::pair<size_t, bool>> options; // switches set before the action
    NInterval presentTime = 0.0;                   // how long the presentation animation takes
    NInterval delay = 0.0;                         // from the end of the presentation to the action

    static UAlertAnswer Press(int32_t value, NInterval delay = 0.0);
    static UAlertAnswer ChooseRow(size_t row, NInterval delay = 0.0);
    static UAlertAnswer Ignore();
};

// What one presented alert showed.
struct UAlertRecord
{
    UAlertKind kind = UAlertKind::Custom;
    NString title;
    NString message;
    std::vector<UAlertButton> buttons;
    size_t rows = 0;
    bool selectable = false;
    size_t options = 0;
};

// The headless stand-in for a person answering alerts. Each alert controller that is presented is written
// to the log and answered from a queue of scripted answers; with nothing scripted a modal alert is cancelled
// at once and a progress or activity alert stays up until it is hidden. Any thread may script and read. A
// program run starts with the answers of VODIR_ALERT_ANSWERS ("press:<value>", "row:<row>", "cancel",
// "ignore", separated by commas).
class UAlertPresenter
{
  public:
    static void Script(const UAlertAnswer& answer);
    static void ClearScript();
    static size_t GetScriptSize();

    // Alerts presented so far, oldest first, and the number of answers carried out.
    static std::vector<UAlertRecord> GetShown();
    static size_t GetAnswersApplied();
    static void Reset(); // empties the script, the records and the count

    // Where the log lines go; an empty function restores standard error.
    static void SetLog(const std::function<void(const NString&)>& log);

    // Called by an alert screen as it is presented: records and logs it, takes its answer and returns the
    // presentation time. The screen applies the answer (Apply) on the main loop once it is presented.
    static double WillPresent(const UAlertResponder& controller, std::shared_ptr<UAlertAnswer>& answer);
    static void Apply(UAlertResponder& controller, const UAlertAnswer& answer);
};

/*
 * Records each presented alert, logs a one-line description of it, hands it the next answer from a
 * shared queue and later carries that answer out on the controller. All state lives in one
 * process-wide PresenterState reached through State() and guarded by its mutex, which each static
 * UAlertPresenter call holds only briefly. WillPresent must run before Apply: it pops the answer
 * that Apply later performs, and Apply counts every answer it carries out except Ignore. The queue
 * is seeded once from an environment variable the first time the state is touched.
 */
#include "UAlertPresenter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <deque>
#include <mutex>

namespace
{
// Shared by every presenter call; each field is read or written only while holding lock.
struct PresenterState
{
    std::mutex lock;
    std::deque<UAlertAnswer> script;
    std::vector<UAlertRecord> shown;
    // Counts answers carried out by Apply, including those that ended in Cancel; Ignore answers
    // are not counted.
    size_t applied = 0;
    std::function<void(const NString&)> log;
};

// The answers a whole program run starts with (a test of the program cannot reach the script otherwise):
// VODIR_ALERT_ANSWERS, a comma-separated list of "press:<value>", "row:<row>", "cancel" and "ignore".
void ScriptFromEnvironment(std::deque<UAlertAnswer>& script)
{
    const char* list = std::getenv("VODIR_ALERT_ANSWERS");
    if (list == nullptr)
        return;
    std::string text = list;
    // Splits on commas, and the <= bound lets the item after the last comma be read too. Unknown
    // items are skipped, so "press:2,row:3,oops,cancel" queues Press(2), ChooseRow(3) and a
    // default Cancel answer.
    for (size_t start = 0; start <= text.size();)
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        UAlertAnswer answer;
        if (item == "ignore")
            answer = UAlertAnswer::Ignore();
        else if (item.rfind("press:", 0) == 0)
            answer = UAlertAnswer::Press(int32_t(std::strtol(item.c_str() + 6, nullptr, 10)));
        else if (item.rfind("row:", 0) == 0)
            answer = UAlertAnswer::ChooseRow(size_t(std::strtoul(item.c_str() + 4, nullptr, 10)));
        else if (item != "cancel")
            continue;
        script.push_back(answer);
    }
}

PresenterState& State()
{
    // Built once on first use, with the static-local initialization being thread-safe, and never
    // deleted, so the state stays usable during static destruction at exit.
    static PresenterState* sState = []
    {
        auto* state = new PresenterState();
        ScriptFromEnvironment(state->script);
        return state;
    }();
    return *sState;
}

const char* KindName(UAlertKind kind)
{
    switch (kind)
    {
    case UAlertKind::Custom:
        return "alert";
    case UAlertKind::Options:
        return "options alert";
    case UAlertKind::Table:
        return "table alert";
    case UAlertKind::Progress:
        return "progress alert";
    case UAlertKind::Activity:
        return "activity alert";
    }
    return "alert";
}

void WriteLog(const NString& line)
{
    // The callback is copied under the lock and called outside it, so a log function may call back
    // into the presenter without deadlocking on the non-recursive mutex.
    std::function<void(const NString&)> log;
    {
        std::lock_guard guard(State().lock);
        log = State().log;
    }
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.GetUTF8());
}
} // namespace

UAlertAnswer UAlertAnswer::Press(int32_t value, NInterval delay)
{
    UAlertAnswer answer;
    answer.action = Action::Press;
    answer.value = value;
    answer.delay = delay;
    return answer;
}

UAlertAnswer UAlertAnswer::ChooseRow(size_t row, NInterval delay)
{
    UAlertAnswer answer;
    answer.action = Action::ChooseRow;
    answer.row = row;
    answer.delay = delay;
    return answer;
}

UAlertAnswer UAlertAnswer::Ignore()
{
    UAlertAnswer answer;
    answer.action = Action::Ignore;
    return answer;
}

void UAlertPresenter::Script(const UAlertAnswer& answer)
{
    std::lock_guard guard(State().lock);
    State().script.push_back(answer);
}

void UAlertPresenter::ClearScript()
{
    std::lock_guard guard(State().lock);
    State().script.clear();
}

size_t UAlertPresenter::GetScriptSize()
{
    std::lock_guard guard(State().lock);
    return State().script.size();
}

std::vector<UAlertRecord> UAlertPresenter::GetShown()
{
    std::lock_guard guard(State().lock);
    return State().shown;
}

size_t UAlertPresenter::GetAnswersApplied()
{
    std::lock_guard guard(State().lock);
    return State().applied;
}

void UAlertPresenter::Reset()
{
    std::lock_guard guard(State().lock);
    State().script.clear();
    State().shown.clear();
    State().applied = 0;
}

void UAlertPresenter::SetLog(const std::function<void(const NString&)>& log)
{
    std::lock_guard guard(State().lock);
    State().log = log;
}

double UAlertPresenter::WillPresent(const UAlertResponder& controller, std::shared_ptr<UAlertAnswer>& answer)
{
    UAlertRecord record = controller.GetAlertRecord();

    // With an empty script, progress and activity alerts get no answer and `answer` is left as the
    // caller passed it, so they stay up; any other kind gets a default-constructed answer, whose
    // action is Cancel.
    bool stays = record.kind == UAlertKind::Progress || record.kind == UAlertKind::Activity;
    {
        std::lock_guard guard(State().lock);
        State().shown.push_back(record);
        if (!State().script.empty())
        {
            answer = std::make_shared<UAlertAnswer>(State().script.front());
            State().script.pop_front();
        }
        else if (!stays)
            answer = std::make_shared<UAlertAnswer>(); // nobody there: cancel at once
    }

    NString line = NString::Format("[%s] %@", KindName(record.kind), record.title);
    if (record.message.IsNotEmpty())
        line.AppendFormat(" | %@", record.message);
    for (const UAlertButton& button : record.buttons)
        line.AppendFormat(" [%@=%d%s]", button.title, int(button.value), button.enabled ? "" : " disabled");
    if (record.rows != 0)
        line.AppendFormat(" (%d rows)", int(record.rows));
    if (record.options != 0)
        line.AppendFormat(" (%d options)", int(record.options));
    WriteLog(line);
    // Answers built by the factory methods or read from the environment have presentTime 0, and no
    // answer also gives 0.
    return answer != nullptr ? answer->presentTime : 0.0;
}

void UAlertPresenter::Apply(UAlertResponder& controller, const UAlertAnswer& answer)
{
    // Option switches are set before the action so that a button press sees them.
    for (const auto& [index, state] : answer.options)
        controller.ToggleOption(index, state);

    bool done = false;
    switch (answer.action)
    {
    case UAlertAnswer::Action::Press:
        done = controller.PressButton(answer.value);
        break;
    case UAlertAnswer::Action::ChooseRow:
        done = controller.ChooseRow(answer.row);
        break;
    case UAlertAnswer::Action::Cancel:
        break;
    case UAlertAnswer::Action::Ignore:
        return;
    }
    // A Cancel answer, or a press or row the controller refuses, ends in Cancel; either way the
    // answer counts as applied, while Ignore returned above without counting.
    if (!done)
    {
        WriteLog(NString::Format("[alert] %@: no answer, cancelled", controller.GetAlertRecord().title));
        controller.Cancel();
    }
    std::lock_guard guard(State().lock);
    State().applied++;
}

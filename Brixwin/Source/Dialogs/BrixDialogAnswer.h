#pragma once

#include <windows.h>

#include <UAlertController.h>

// Who answers a modal dialog box. On this platform the person in front of the screen is the UI kit's alert
// presenter: an open box whose queue has gone idle is offered to it once (it logs the box), and its answer
// presses a button or, with nobody there, takes the box's default answer. An unattended run (a timed run,
// or a quit under way) does not ask: every box takes its default answer as soon as its queue is idle, one
// already open included, and logs what it showed and chose.

namespace Brixwin
{
// Any thread, at any time (before the emulation runs too).
void SetUnattended(bool unattended);
bool IsUnattended();
// A manual-reset event that is set while the run is unattended (for a modal loop's wait); made on first use.
HANDLE GetUnattendedEvent();

// The default answer of a dialog, as a person would give it: Enter (the default push button, else IDOK),
// then Escape (IDCANCEL); a dialog that takes neither is ended with IDCANCEL, so no box can wait for ever.
void TakeDefaultAnswer(HWND dialog);
} // namespace Brixwin

// A dialog box as the alert presenter sees it: its caption, the texts of its static controls, and its push
// buttons with their ids as values. Lives on the dialog's thread, for as long as the dialog does.
class CBrixDialogResponder : public UAlertResponder
{
  public:
    explicit CBrixDialogResponder(HWND dialog) : mDialog(dialog) {}

    UAlertRecord GetAlertRecord() const override;
    // Clicks the enabled push button with that id.
    bool PressButton(int32_t value) override;
    bool ToggleOption(size_t, bool) override { return false; }
    // Nobody answered: the default answer.
    void Cancel() override;

  private:
    HWND mDialog;
};

/*
 * Keeps one process-wide key-window pointer, which a destroyed window clears only if it still
 * holds it.
 */
#include "UWindow.h"

#include <atomic>

namespace
{
std::atomic<UWindow*> gKeyWindow{nullptr};
} // namespace

UWindow::~UWindow()
{
    UWindow* self = this;
    gKeyWindow.compare_exchange_strong(self, nullptr);
}

void UWindow::MakeKeyWindow()
{
    gKeyWindow.store(this);
    BecomeKeyWindow();
}

UWindow* UWindow::GetKeyWindow()
{
    return gKeyWindow.load();
}

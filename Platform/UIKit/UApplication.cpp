#include "UApplication.h"

#include <atomic>

namespace
{
std::atomic<UApplicationDelegate*> gDelegate{nullptr};
std::atomic<bool> gActive{true};
std::atomic<bool> gKeyboardVisible{false};
} // namespace

std::shared_ptr<UViewController> UApplication::GetRootViewController()
{
    // Never destroyed: work still queued on the main loop at exit may reach it.
    static auto* sRoot = new std::shared_ptr<UViewController>(std::make_shared<UViewController>());
    return *sRoot;
}

void UApplication::SetDelegate(UApplicationDelegate* delegate)
{
    gDelegate.store(delegate);
}

UApplicationDelegate* UApplication::GetDelegate()
{
    return gDelegate.load();
}

bool UApplication::IsActive()
{
    return gActive.load();
}

void UApplication::SetActive(bool active)
{
    gActive.store(active);
}

bool UApplication::IsKeyboardVisible()
{
    return gKeyboardVisible.load();
}

void UApplication::ShowKeyboard()
{
    gKeyboardVisible.store(true);
}

void UApplication::HideKeyboard(bool)
{
    gKeyboardVisible.store(false);
}

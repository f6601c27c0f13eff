/*
 * Maintains a view tree in which parents own their children through shared pointers and children
 * point back with a raw superview pointer. Gesture recognisers are held by raw pointer and kept in
 * step with their view field. The first responder is one process-wide atomic pointer: becoming it
 * replaces any previous holder, while resigning or destruction clears it only if this view still
 * holds it. Layout runs the view's own hook before the solver.
 */
#include "UView.h"

#include "UGestureRecognizer.h"
#include "ULayoutConstraint.h"
#include "ULayoutSolver.h"
#include "UWindow.h"

#include <algorithm>
#include <atomic>

namespace
{
std::atomic<UView*> gFirstResponder{nullptr};
} // namespace

UView::~UView()
{
    UView* self = this;
    gFirstResponder.compare_exchange_strong(self, nullptr);
    // Children may outlive this view, so their back pointers are cleared to keep them from
    // reaching a destroyed parent.
    for (const auto& view : mSubviews)
        view->mSuperview = nullptr;
    for (UGestureRecognizer* recognizer : mRecognizers)
        recognizer->view = nullptr;
}

void UView::AddSubview(const std::shared_ptr<UView>& view)
{
    // Null and self are ignored; adding a child that is already here moves it to the end of the
    // list.
    if (view == nullptr || view.get() == this)
        return;
    view->RemoveFromSuperview();
    mSubviews.push_back(view);
    view->mSuperview = this;
    DidAddSubview(view.get());
}

void UView::RemoveFromSuperview()
{
    UView* parent = mSuperview;
    if (parent == nullptr)
        return;
    mSuperview = nullptr;
    auto& list = parent->mSubviews;
    // The parent's reference may be the last one: keep the view alive until the function returns.
    std::shared_ptr<UView> keep;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this)
        {
            keep = *it;
            list.erase(it);
            break;
        }
}

UWindow* UView::GetWindow()
{
    for (UView* view = this; view != nullptr; view = view->mSuperview)
        if (auto* window = dynamic_cast<UWindow*>(view))
            return window;
    return nullptr;
}

void UView::AddGestureRecognizer(UGestureRecognizer* recognizer)
{
    if (recognizer == nullptr)
        return;
    // A recogniser is first taken from its previous view; re-adding it to this view leaves it
    // listed once.
    if (recognizer->view != nullptr && recognizer->view != this)
        recognizer->view->RemoveGestureRecognizer(recognizer);
    if (std::find(mRecognizers.begin(), mRecognizers.end(), recognizer) == mRecognizers.end())
        mRecognizers.push_back(recognizer);
    recognizer->view = this;
}

void UView::RemoveGestureRecognizer(UGestureRecognizer* recognizer)
{
    auto it = std::find(mRecognizers.begin(), mRecognizers.end(), recognizer);
    if (it == mRecognizers.end())
        return;
    mRecognizers.erase(it);
    recognizer->view = nullptr;
}

bool UView::BecomeFirstResponder()
{
    // Overwrites any current first responder; the previous one is not told.
    gFirstResponder.store(this);
    return true;
}

bool UView::ResignFirstResponder()
{
    UView* self = this;
    gFirstResponder.compare_exchange_strong(self, nullptr);
    return true;
}

bool UView::IsFirstResponder() const
{
    return gFirstResponder.load() == this;
}

UView* UView::GetFirstResponder()
{
    return gFirstResponder.load();
}

bool UView::PressKeyCommand(const NString& input)
{
    for (const UKeyCommand& command : GetKeyCommands())
        if (command.input == input && command.modifierFlags == 0 && command.action)
        {
            command.action();
            return true;
        }
    return false;
}

void UView::AddConstraint(const std::shared_ptr<ULayoutConstraint>& constraint)
{
    if (constraint != nullptr)
        mConstraints.push_back(constraint);
}

void UView::AddConstraints(const std::vector<std::shared_ptr<ULayoutConstraint>>& constraints)
{
    for (const auto& constraint : constraints)
        AddConstraint(constraint);
}

void UView::LayoutIfNeeded()
{
    LayoutSubviews();
    ULayoutSolver::Layout(*this);
}

void UView::Animate(double, const std::function<void()>& animations)
{
    if (animations)
        animations();
}

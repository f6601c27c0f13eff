#pragma once

#include "UKeyCommand.h"

#include "NColor.h"
#include "NGeometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UGestureRecognizer;
class ULayoutConstraint;
class UWindow;

struct UEdgeInsets
{
    double top = 0.0;
    double left = 0.0;
    double bottom = 0.0;
    double right = 0.0;
};

enum UViewAutoresizing : uint32_t
{
    kUViewAutoresizingFlexibleWidth = 1u << 1,
    kUViewAutoresizingFlexibleHeight = 1u << 4,
};

// A headless view: a frame, a place in a view tree, the gesture recognisers attached to it and whether it
// is the first responder. Belongs to the main thread.
class UView : public std::enable_shared_from_this<UView>
{
  public:
    UView() = default;
    explicit UView(const NRectangleT<float>& frame) : mFrame(frame) {}
    UView(const UView&) = delete;
    UView& operator=(const UView&) = delete;
    virtual ~UView();

    NRectangleT<float> GetFrame() const { return mFrame; }
    virtual void SetFrame(const NRectangleT<float>& frame) { mFrame = frame; }
    NRectangleT<float> GetBounds() const { return NRectangleT<float>(0.0f, 0.0f, mFrame.size.width, mFrame.size.height); }

    void AddSubview(const std::shared_ptr<UView>& view);
    void RemoveFromSuperview();
    const std::vector<std::shared_ptr<UView>>& GetSubviews() const { return mSubviews; }
    UView* GetSuperview() const { return mSuperview; }
    // The window the view is in, or null.
    UWindow* GetWindow();

    void AddGestureRecognizer(UGestureRecognizer* recognizer);
    void RemoveGestureRecognizer(UGestureRecognizer* recognizer);
    const std::vector<UGestureRecognizer*>& GetGestureRecognizers() const { return mRecognizers; }

    bool multipleTouchEnabled = false;
    bool userInteractionEnabled = true;
    bool hidden = false;
    bool autoresizesSubviews = false;
    uint32_t autoresizingMask = 0;
    NColor backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    UEdgeInsets safeAreaInsets; // set by tests: a notch or a home bar

    // One first responder in the process.
    virtual bool BecomeFirstResponder();
    virtual bool ResignFirstResponder();
    bool IsFirstResponder() const;
    static UView* GetFirstResponder();

    // Auto layout. Constraints are kept as given; LayoutIfNeeded lays the view's subtree out from its own
    // frame (see ULayoutSolver).
    void AddConstraint(const std::shared_ptr<ULayoutConstraint>& constraint);
    void AddConstraints(const std::vector<std::shared_ptr<ULayoutConstraint>>& constraints);
    void RemoveAllConstraints() { mConstraints.clear(); }
    const std::vector<std::shared_ptr<ULayoutConstraint>>& GetConstraints() const { return mConstraints; }
    // The size the view wants from its content; negative components for none.
    virtual NSizeT<float> GetIntrinsicContentSize(float /*width*/) const { return NSizeT<float>(-1.0f, -1.0f); }
    // How strongly the view keeps its intrinsic size against being stretched (0 to 1000).
    virtual float GetContentHuggingPriority(int /*axis*/) const { return 250.0f; }
    virtual void UpdateConstraints() {}
    virtual void LayoutSubviews() {}
    void LayoutIfNeeded();

    bool translatesAutoresizingMaskIntoConstraints = true;
    UEdgeInsets layoutMargins{8.0, 8.0, 8.0, 8.0};
    double cornerRadius = 0.0;
    float compressionResistance[2] = {750.0f, 750.0f}; // horizontal, vertical

    // Hardware-keyboard commands the view answers.
    virtual std::vector<UKeyCommand> GetKeyCommands() { return {}; }
    // Runs the view's command for `input` with no modifiers; false when it has none.
    bool PressKeyCommand(const NString& input);

    // Runs `animations` as one animation. Nothing is drawn here, so the changes take effect at once.
    static void Animate(double duration, const std::function<void()>& animations);

  protected:
    virtual void DidAddSubview(UView*) {}

  private:
    NRectangleT<float> mFrame;
    std::vector<std::shared_ptr<UView>> mSubviews;
    UView* mSuperview = nullptr;
    std::vector<UGestureRecognizer*> mRecognizers;
    std::vector<std::shared_ptr<ULayoutConstraint>> mConstraints;
};

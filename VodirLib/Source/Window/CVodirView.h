#pragma once

#include <memory>

class UView;

// A framework view over a native view: the given one, or a new empty view when none is given.
class CVodirView
{
  public:
    explicit CVodirView(std::shared_ptr<UView> native = nullptr);
    virtual ~CVodirView();
    CVodirView(const CVodirView&) = delete;
    CVodirView& operator=(const CVodirView&) = delete;

    std::shared_ptr<UView> GetNativeView() const { return mNative; }
    void SetVisible(bool visible);

  protected:
    void CreateNative();
    void DestroyNative();

    std::shared_ptr<UView> mNative;
};

#pragma once

#include "ULabel.h"
#include "UScrollView.h"

#include "NString.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct UIndexPath
{
    size_t section = 0;
    size_t row = 0;
    bool operator==(const UIndexPath&) const = default;
};

// One row of a table: a text label over the whole cell.
class UTableViewCell : public UView
{
  public:
    explicit UTableViewCell(const NString& reuseIdentifier);

    const NString& GetReuseIdentifier() const { return mReuseIdentifier; }
    ULabel* GetTextLabel() const { return mTextLabel.get(); }
    // The label's height with the cell's margins; never below the standard row height.
    NSizeT<float> GetIntrinsicContentSize(float width) const override;

    static constexpr float kStandardRowHeight = 44.0f;
    static constexpr float kVerticalMargin = 11.0f;

  private:
    NString mReuseIdentifier;
    std::shared_ptr<ULabel> mTextLabel;
};

class UTableView;

class UTableViewDataSource
{
  public:
    virtual ~UTableViewDataSource() = default;
    virtual size_t NumberOfSections(UTableView&) { return 1; }
    virtual size_t NumberOfRows(UTableView& table, size_t section) = 0;
    virtual std::shared_ptr<UTableViewCell> CellForRow(UTableView& table, const UIndexPath& path) = 0;
};

class UTableViewDelegate
{
  public:
    virtual ~UTableViewDelegate() = default;
    virtual void DidSelectRow(UTableView&, const UIndexPath&) {}
};

enum class UTableViewStyle
{
    Plain,
    Grouped,
};

// A headless list of rows. The cells come from the data source when the table loads (ReloadData, or the
// first question about them); a tap on a row selects it and tells the delegate while selection is allowed.
// Every operation belongs to the main thread.
class UTableView : public UScrollView
{
  public:
    UTableView(const NRectangleT<float>& frame, UTableViewStyle style);

    UTableViewStyle GetStyle() const { return mStyle; }
    UTableViewDataSource* dataSource = nullptr; // not owned
    UTableViewDelegate* delegate = nullptr;     // not owned
    bool allowsSelection = true;

    // A cell handed out before and no longer shown, or null.
    std::shared_ptr<UTableViewCell> DequeueReusableCell(const NString& identifier);
    // Asks the data source for every row again.
    void ReloadData();
    size_t GetNumberOfRows(size_t section);
    UTableViewCell* GetCell(const UIndexPath& path);

    std::optional<UIndexPath> GetSelectedRow() const { return mSelected; }
    void DeselectRow(const UIndexPath& path, bool animated);

    // Test surface: the person taps a row. False when there is no such row or selection is off.
    bool TapRow(const UIndexPath& path);

  private:
    void LoadIfNeeded();

    UTableViewStyle mStyle;
    bool mLoaded = false;
    std::vector<std::vector<std::shared_ptr<UTableViewCell>>> mCells; // by section, then row
    std::vector<std::shared_ptr<UTableViewCell>> mReusable;
    std::optional<UIndexPath> mSelected;
};

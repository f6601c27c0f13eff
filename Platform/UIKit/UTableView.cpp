/*
 * Builds a table's cells by asking its data source section by section and row by row, keeping them
 * as subviews in a per-section grid. Reloading moves every existing cell into a pool that
 * DequeueReusableCell draws from by reuse identifier. The first row count or cell lookup loads the
 * table if ReloadData has not run. A tap records the selection and tells the delegate.
 */
#include "UTableView.h"

#include <algorithm>

UTableViewCell::UTableViewCell(const NString& reuseIdentifier)
    : mReuseIdentifier(reuseIdentifier), mTextLabel(std::make_shared<ULabel>())
{
    AddSubview(mTextLabel);
}

NSizeT<float> UTableViewCell::GetIntrinsicContentSize(float width) const
{
    const NSizeT<float> label = mTextLabel->GetIntrinsicContentSize(width);
    // A 20-point label gives max(44, 20 + 22) = 44; a 30-point label gives 52.
    return NSizeT<float>(label.width, std::max(kStandardRowHeight, label.height + 2.0f * kVerticalMargin));
}

UTableView::UTableView(const NRectangleT<float>& frame, UTableViewStyle style) : UScrollView(frame), mStyle(style)
{
}

std::shared_ptr<UTableViewCell> UTableView::DequeueReusableCell(const NString& identifier)
{
    auto found = std::find_if(mReusable.begin(), mReusable.end(),
                              [&](const auto& cell) { return cell->GetReuseIdentifier() == identifier; });
    if (found == mReusable.end())
        return nullptr;
    std::shared_ptr<UTableViewCell> cell = *found;
    // Removed from the pool, so the same cell is not handed out twice before the next reload.
    mReusable.erase(found);
    return cell;
}

void UTableView::ReloadData()
{
    for (auto& section : mCells)
        for (auto& cell : section)
            if (cell != nullptr)
            {
                cell->RemoveFromSuperview();
                mReusable.push_back(std::move(cell));
            }
    mCells.clear();
    mSelected.reset();
    // Set before the data-source check, so a table without a source counts as loaded with no
    // sections and is not asked again on lookup.
    mLoaded = true;
    if (dataSource == nullptr)
        return;
    mCells.resize(dataSource->NumberOfSections(*this));
    for (size_t section = 0; section < mCells.size(); ++section)
    {
        const size_t rows = dataSource->NumberOfRows(*this, section);
        for (size_t row = 0; row < rows; ++row)
        {
            std::shared_ptr<UTableViewCell> cell = dataSource->CellForRow(*this, UIndexPath{section, row});
            // A null cell still takes its row slot, so row counts match the data source while
            // GetCell returns null there.
            if (cell != nullptr)
                AddSubview(cell);
            mCells[section].push_back(std::move(cell));
        }
    }
}

void UTableView::LoadIfNeeded()
{
    if (!mLoaded)
        ReloadData();
}

size_t UTableView::GetNumberOfRows(size_t section)
{
    LoadIfNeeded();
    return section < mCells.size() ? mCells[section].size() : 0;
}

UTableViewCell* UTableView::GetCell(const UIndexPath& path)
{
    LoadIfNeeded();
    if (path.section >= mCells.size() || path.row >= mCells[path.section].size())
        return nullptr;
    return mCells[path.section][path.row].get();
}

void UTableView::DeselectRow(const UIndexPath& path, bool)
{
    if (mSelected == path)
        mSelected.reset();
}

bool UTableView::TapRow(const UIndexPath& path)
{
    if (!allowsSelection || GetCell(path) == nullptr)
        return false;
    mSelected = path;
    if (delegate != nullptr)
        delegate->DidSelectRow(*this, path);
    return true;
}

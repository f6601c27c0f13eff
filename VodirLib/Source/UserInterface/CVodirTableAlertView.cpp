/*
 * Shows the alert's items as a one-section table inside the card, with the card acting as the
 * table's own data source and delegate. InitItems supplies the list and the handler and then
 * reloads the table. Choosing a row hands its item to the handler. InitSubclassConstraints sizes
 * the table from the first cell's height.
 */
#include "UserInterface/CVodirTableAlertView.h"

#include <algorithm>

CVodirTableAlertView::CVodirTableAlertView(const NRectangleT<float>& frame) : CVodirCustomAlertView(frame)
{
    mTableView = std::make_shared<UTableView>(NRectangleT<float>(), UTableViewStyle::Plain);
    mTableView->delegate = this;
    mTableView->dataSource = this;
    mTableView->translatesAutoresizingMaskIntoConstraints = false;
    GetAlertContentView()->AddSubview(mTableView);
}

void CVodirTableAlertView::InitItems(const std::vector<KAlertTableItem>* items, const ItemHandler& handler)
{
    mItems = items;
    mItemHandler = handler;
    // Rows can be selected only when a handler was given.
    mTableView->allowsSelection = bool(handler);
    mTableView->ReloadData();
}

size_t CVodirTableAlertView::NumberOfRows(UTableView&, size_t)
{
    // Before a list is given, the table is empty.
    return mItems != nullptr ? mItems->size() : 0;
}

std::shared_ptr<UTableViewCell> CVodirTableAlertView::CellForRow(UTableView& table, const UIndexPath& path)
{
    std::shared_ptr<UTableViewCell> cell = table.DequeueReusableCell(kCellIdentifier);
    if (cell == nullptr)
        cell = std::make_shared<UTableViewCell>(kCellIdentifier);
    ULabel* label = cell->GetTextLabel();
    // A row past the end of the list shows empty text instead of reading out of range.
    label->text = mItems != nullptr && path.row < mItems->size() ? (*mItems)[path.row].text : NString();
    label->numberOfLines = 0;
    label->textAlignment = UTextAlignment::Center;
    return cell;
}

void CVodirTableAlertView::DidSelectRow(UTableView& table, const UIndexPath& path)
{
    // The handler may dismiss the card: keep the table while it runs.
    std::shared_ptr<UTableView> keep = mTableView;
    if (mItemHandler && mItems != nullptr && path.row < mItems->size())
    {
        // Calls a copy of the handler, so the handler may replace mItemHandler while it runs.
        ItemHandler handler = mItemHandler;
        handler((*mItems)[path.row]);
    }
    table.DeselectRow(path, true);
}

void CVodirTableAlertView::InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views)
{
    AddFormat(*GetAlertContentView(), "H:|-[_mTableView(>=540)]-|", {{"_mTableView", mTableView.get()}});
    const UTableViewCell* first = mTableView->GetCell(UIndexPath{0, 0});
    // The height comes from the first cell measured at the 540 minimum width. For example, a
    // 44-point cell with 10 items gives min(10, 4) = 4 rows and -[Table(>=176)]. With no cell yet,
    // the minimum is 0.
    const int rowHeight = first != nullptr ? int(first->GetIntrinsicContentSize(540.0f).height) : 0;
    const size_t rows = std::min(NumberOfRows(*mTableView, 0), kVisibleRows);
    views["Table"] = mTableView.get();
    verticalLayout += NString::Format("-[Table(>=%d)]", rowHeight * int(rows)).GetUTF8();
}

#pragma once

#include "UserInterface/CVodirCustomAlertView.h"

#include "UTableView.h"

#include <functional>
#include <vector>

// The card with a plain table of the alert's rows under the message: tall enough for four rows, scrolling
// beyond that.
class CVodirTableAlertView : public CVodirCustomAlertView, public UTableViewDataSource, public UTableViewDelegate
{
  public:
    // Called with the chosen row's item.
    using ItemHandler = std::function<void(const KAlertTableItem&)>;

    static constexpr const char* kCellIdentifier = "cellIdentifier";
    static constexpr size_t kVisibleRows = 4;

    explicit CVodirTableAlertView(const NRectangleT<float>& frame);

    // `items` is the alert's own list (not owned). Without a handler the rows cannot be chosen.
    void InitItems(const std::vector<KAlertTableItem>* items, const ItemHandler& handler);

    size_t NumberOfSections(UTableView&) override { return 1; }
    size_t NumberOfRows(UTableView& table, size_t section) override;
    std::shared_ptr<UTableViewCell> CellForRow(UTableView& table, const UIndexPath& path) override;
    void DidSelectRow(UTableView& table, const UIndexPath& path) override;

    std::shared_ptr<UTableView> mTableView;
    ItemHandler mItemHandler;

  protected:
    void InitSubclassConstraints(std::string& verticalLayout, ViewsDict& views) override;

  private:
    const std::vector<KAlertTableItem>* mItems = nullptr;
};

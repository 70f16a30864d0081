#pragma once
// The manual dispense window ("手工分发项目"). In a dispense run (run mode) it
// lists the run's items that no rule placed and lets staff place them on a
// target of the node's dispense type; from the result window (adjustment
// mode) it lists the dispensed items of the given barcodes and lets staff
// move an instrument's results of those barcodes to another target, renumber
// a barcode's ordering number, or write a barcode into the laboratory.
//
// The run and the result window ask for it through the window route
// (WindowKind::HandDispense, installed by InstallEngineWindows); a toolkit
// draws it over its view (HandDispenseView). The ordering-number dialog it
// opens goes through the route too (WindowKind::SerialNoOrder).

#include <string>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetViews.h"

namespace lis {

class TfrmHandDispenseItem : public HandDispenseView {
 public:
  static constexpr const char* kCaption = "手工分发项目";
  // The filter of the run's item list that leaves the undispensed rows.
  static constexpr const char* kUndispensed = "IfDispense=0";

  // `adjustMode` false in a dispense run; `barcodeText` one or more barcodes,
  // each an SQL string literal, separated by commas. Gives the first page's
  // list its fields and opens it empty.
  TfrmHandDispenseItem(bool adjustMode, std::string barcodeText);

  std::string Caption() const override { return kCaption; }
  bool AdjustMode() const override { return adjustMode_; }

  // Adjustment mode: page 1 with its lists. Run mode: page 0, its item list
  // copied from the undispensed rows of the run's ItemWorkTable (whose filter
  // is off afterwards), and its targets.
  void FormShow() override;
  int CurrentPage() const override { return page_; }
  // Closes page 0's target list; then loads the lists of `page`.
  void PageControlChange(int page) override;

  GridModel& NoDispenseGrid() override { return dbgNoDispense; }
  GridModel& EquipmentGrid() override { return dbgEquipment; }
  GridModel& DispenseItemGrid() override { return dbgDispenseItem; }
  GridModel& AdjustEquipmentGrid() override { return DBGrid; }

  bool EquipItemChecked() const override { return cbEquipItem_; }
  void cbEquipItemClick(bool checked) override;
  bool EquipItem1Checked() const override { return cbEquipItem1_; }
  void cbEquipItem1Click(bool checked) override;
  bool SameItemChecked() const override { return cbSameItem_; }
  void cbSameItemClick(bool checked) override { cbSameItem_ = checked; }

  // Places the current item of page 0 (with "所有相同项目" every listed row of
  // that item) on the current target through InsertDispenseResult, and
  // takes the placed rows off the list; a row is taken off only when its
  // placement succeeded, and the walk stops at a failed one (the run then
  // stops). Unticks cbEquipItem, so the full target list shows. In run mode
  // the window is to close once no row is left.
  void btnDispenseClick() override;
  bool EquipAdjustEnabled() const override;
  // Moves to the current target of page 1 the results, on the current
  // result's instrument, of this window's barcodes only — other specimens'
  // results on that instrument stay where they are. One statement: all or
  // nothing. Then reloads the results, staying on the row.
  void btnEquipAdjustClick() override;
  // Writes the current result's barcode into the laboratory (every item,
  // force on); then reloads the results.
  void bbwritesectinClick() override;
  // Asks the ordering-number dialog for the current row's barcode; the
  // number it hands back ("-1" changes nothing) becomes the SerialOrder of
  // every DispenseItemResult row of the barcode, and of the list's rows of
  // the barcode, which is then sorted by it. When the update fails (run log)
  // the list keeps the old number. Page 0 keeps showing only undispensed
  // rows.
  void dbgNoDispenseDblClick() override;
  void dbgDispenseItemDblClick() override;
  void btnCloseClick() override { mustClose_ = true; }
  bool MustClose() const override { return mustClose_; }

  // After a scroll of page 0's or page 1's item list: the target filter
  // follows the current item while its check box is ticked.
  void adsNoDispenseAfterScroll();
  void adsDispenseItemAfterScroll();

  // Nobody there chooses a target: loads what the window shows and ends
  // with Cancel. It never places, moves, renumbers or writes anything on its
  // own; the run goes on with the items still undispensed.
  int RunUnattended() override;

  DataSet adsNoDispense{"adsNoDispense"};
  DataSet adsDispenseEquip{"adsDispenseEquip"};
  DataSet adsDispenseItem{"adsDispenseItem"};
  DataSet adsDBGrid{"adsDBGrid"};
  DataSetGrid dbgNoDispense;
  DataSetGrid dbgEquipment;
  DataSetGrid dbgDispenseItem;
  DataSetGrid DBGrid;

 private:
  void OpenSecondPage();
  void LoadTargets(const DataSet& items, DataSet& targets);
  void FilterTargets(DataSet& targets, const DataSet& items, bool checked);
  void LoadResults();
  void Renumber(DataSet& list, const std::string& baseFilter);

  bool adjustMode_;
  std::string barcodeText_;
  int page_ = kDispensePage;
  bool cbEquipItem_ = true;
  bool cbEquipItem1_ = true;
  bool cbSameItem_ = false;
  bool mustClose_ = false;
};

}  // namespace lis

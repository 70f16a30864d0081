#pragma once
// The instrument-position dialog ("设置仪器样本号") at the end of a dispense
// run: it lists the run's results, lets staff type each instrument's own
// sample position (EquipSampleNo, at most 20 characters), shows the ordered
// items of the current row's barcode, and writes the positions typed on OK.
//
// The run asks for it through the window route (WindowKind::SetEquipSampleNo,
// installed by InstallEngineWindows); a toolkit draws it over its view
// (SetEquipSampleNoView).

#include <string>
#include <vector>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetViews.h"

namespace lis {

class TfrmSetEquipSampleNo : public SetEquipSampleNoView {
 public:
  static constexpr const char* kCaption = "设置仪器样本号";
  static constexpr int kEquipSampleNoLength = 20;

  // `listSql` is the run's list statement (SetEquipSampleNoListSql). Gives
  // the list its fields (FormCreate).
  explicit TfrmSetEquipSampleNo(std::string listSql);

  std::string Caption() const override { return kCaption; }

  void FormCreate();
  // Opens the list and detaches it, so that typed positions stay in memory
  // until OK; then fills the memo for the first row. A failing query leaves
  // the grid empty (run log).
  void FormShow() override;
  // The memo: the ordered items of the current row's barcode.
  void ADOQueryAfterScroll();
  GridModel& Grid() override { return DBGrid1; }
  std::vector<std::string> ItemListLines() const override { return mmItemList; }
  // Posts a pending edit, then writes the position of every row whose
  // trimmed position is not empty (a row left empty keeps what the database
  // holds); a failing row is logged and the others are still written.
  void btnOKClick() override;

  // Nobody there types: loads the list and goes through OK, which writes the
  // positions the rows already hold; ends with OK.
  int RunUnattended() override;

  DataSet ADOQuery{"ADOQuery"};
  DataSetGrid DBGrid1;
  std::vector<std::string> mmItemList;

 private:
  std::string listSql_;
};

}  // namespace lis

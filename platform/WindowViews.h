#pragma once
// What a window of the library shows and does, as the toolkit module sees it.
//
// The toolkit module (ui/) links none of the library's code: it draws windows
// over these interfaces, which the library's window logic (engine/) and its
// dataset adapters implement, and calls them only through their virtual
// functions. So the two sides share no global state and the module can be
// replaced or left out.
//
// Rules for both sides, because the two live in different binaries (two DLLs
// with their own copy of the C++ runtime on Windows):
// - no exception crosses: every function here is implemented not to throw
//   (a failure is logged and shown the way the window's logic says);
// - objects handed across are owned by the side that made them; texts are
//   UTF-8 std::string, copied by value.

#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace lis {

enum class ColumnAlign { Left, Centre, Right };

// One column of a grid as the window's design gives it.
struct GridColumn {
  std::string field;  // the data field the column shows; names it in layout files
  std::string title;  // caption of the column header
  int width = 0;      // pixels; 0: the toolkit's default width
  bool visible = true;
  bool editable = false;  // only in grids whose window lets staff type
  int maxLength = 0;      // characters an editable cell takes; 0: no limit
  ColumnAlign titleAlign = ColumnAlign::Centre;
  int textColor = -1;  // 0xRRGGBB of the cell text; -1: the default colour
  bool bold = false;
};

// Told by a grid model when what it shows changes.
class GridObserver {
 public:
  virtual ~GridObserver() = default;
  // Rows, values or the open state changed: read everything again.
  virtual void GridReset() = 0;
  // Only the current row moved.
  virtual void CurrentRowChanged() = 0;
};

// A grid over one dataset of a window.
class GridModel {
 public:
  virtual ~GridModel() = default;
  // The grid's component name (for example "dbgBarCodeItem"); a persisted
  // grid's layout file is named by its window and this name.
  virtual std::string Name() const = 0;
  // The design columns, in design order.
  virtual int ColumnCount() const = 0;
  virtual GridColumn Column(int column) const = 0;
  // True while the dataset under the grid is open.
  virtual bool Active() const = 0;
  virtual int RowCount() const = 0;
  // The display text of a cell ("" for null); row 0-based, column as above.
  virtual std::string Cell(int row, int column) const = 0;
  // The dataset's current row, 0-based; -1 when it has none.
  virtual int CurrentRow() const = 0;
  // Moves the dataset to `row`; runs what the window does after a scroll.
  virtual void SetCurrentRow(int row) = 0;
  // Stores `text` into an editable cell (kept in the dataset until the
  // window's OK). False when the column is not editable or the text is refused.
  virtual bool SetCell(int row, int column, const std::string& text) = 0;
  // One observer at a time; nullptr removes it. The model tells it of every
  // change until removed.
  virtual void SetObserver(GridObserver* observer) = 0;
};

// The code table of a short-code lookup box: its rows are offered in a drop-
// down list (the columns of the list field), and a chosen row gives its key.
class LookupModel : public GridModel {
 public:
  // The short-code filter for the typed text `typed`: an empty text switches
  // the filter off and moves to the last row; otherwise the rows are sorted by
  // the short-code column, only those whose short code begins with `typed`
  // stay (quotes taken literally), and the current row is the first whose
  // short code equals `typed` whatever its letter case (else the first row).
  virtual void FilterByShortCode(const std::string& typed) = 0;
  // The filter off; the sort stays.
  virtual void ClearFilter() = 0;
  // The key value of a row, as text.
  virtual std::string KeyText(int row) const = 0;
  // What the closed box shows for the row with key `key`; "" when no row has it.
  virtual std::string DisplayTextOfKey(const std::string& key) const = 0;
};

// The settings and logs a window uses, handed to the toolkit module when it
// is made.
class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // The host's folder, ending with the path separator.
  virtual std::string AppPath() const = 0;
  // A value of the local settings file (Nurse.ini); `fallback` when absent.
  virtual std::string ReadSetting(const std::string& section, const std::string& key,
                                  const std::string& fallback) const = 0;
  virtual void WriteSetting(const std::string& section, const std::string& key,
                            const std::string& value) = 0;
  // A value of any INI-format file (the layout files, in the settings files'
  // format); nullopt when the file cannot be read or lacks the key.
  virtual std::optional<std::string> ReadIniFile(const std::string& file,
                                                 const std::string& section,
                                                 const std::string& key) const = 0;
  // Writes a value (the file and its folder made when missing); false when
  // the write is refused (the run log then says why).
  virtual bool WriteIniFile(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& value) = 0;
  // One line into the run log.
  virtual void AppendRunLog(const std::string& line) = 0;
};

// The dispense cancel dialog ("分发取消"), WindowKind::DispenseCancel.
class DispenseCancelView : public ModalWindowLogic {
 public:
  WindowKind Kind() const override { return WindowKind::DispenseCancel; }
  // Loads the request row and the two result lists.
  virtual void FormShow() = 0;
  virtual GridModel& BarCodeItemGrid() = 0;     // dbgBarCodeItem, the request row
  virtual GridModel& DispenseResultGrid() = 0;  // DBGrid1, the dispense results
  virtual GridModel& ReqstResultGrid() = 0;     // dbgDispenseItem, the laboratory results
  // The OK button: asks once more; true closes the dialog with OK.
  virtual bool btnOKClick() = 0;
};

// The manual dispense window ("手工分发项目"), WindowKind::HandDispense, 842 x 590
// pixels. Page 0 ("未分发项目分发") dispenses the run's undispensed items by
// hand; page 1 ("分发调整") moves, renumbers and writes the dispensed items of
// the window's barcodes. In the adjustment mode page 0's tab is hidden.
// When MustClose() turns true after a handler, the toolkit closes the window
// (its modal result is not used by either caller).
class HandDispenseView : public ModalWindowLogic {
 public:
  static constexpr int kDispensePage = 0;
  static constexpr int kAdjustPage = 1;
  // The window's fixed texts.
  static constexpr const char* kDispensePageCaption = "未分发项目分发";
  static constexpr const char* kAdjustPageCaption = "分发调整";
  static constexpr const char* kNoDispenseBox = "未分发项目";      // around dbgNoDispense
  static constexpr const char* kDispenseItemBox = "项目分发结果";  // around dbgDispenseItem
  static constexpr const char* kEquipmentBox = "分发仪器选择";     // around either target grid
  static constexpr const char* kEquipItemText = "仅选择包含该项目的仪器";
  static constexpr const char* kSameItemText = "所有相同项目";
  static constexpr const char* kDispenseText = "分发";
  static constexpr const char* kEquipAdjustText = "仪器分发调整";
  static constexpr const char* kWriteSectionText = "写入小组";
  static constexpr const char* kCloseText = "关 闭";

  WindowKind Kind() const override { return WindowKind::HandDispense; }
  // True in the adjustment mode: only page 1 is offered.
  virtual bool AdjustMode() const = 0;
  // Loads the lists of the page the mode starts on, and chooses that page.
  virtual void FormShow() = 0;
  // The page shown (kDispensePage or kAdjustPage).
  virtual int CurrentPage() const = 0;
  // Staff switched tabs to `page`: loads that page's lists.
  virtual void PageControlChange(int page) = 0;

  // Page 0: dbgNoDispense, the undispensed items; dbgEquipment, the targets.
  virtual GridModel& NoDispenseGrid() = 0;
  virtual GridModel& EquipmentGrid() = 0;
  // Page 1: dbgDispenseItem, the dispensed items; DBGrid, the targets.
  virtual GridModel& DispenseItemGrid() = 0;
  virtual GridModel& AdjustEquipmentGrid() = 0;

  // The check boxes "仅选择包含该项目的仪器" of page 0 (cbEquipItem) and page 1
  // (cbEquipItem1), ticked at start: ticked, the page's target list shows
  // only the targets that perform the current item. A click hands the new
  // state; the logic may change it (a dispense unticks cbEquipItem), so the
  // toolkit shows what the getter says after every handler.
  virtual bool EquipItemChecked() const = 0;
  virtual void cbEquipItemClick(bool checked) = 0;
  virtual bool EquipItem1Checked() const = 0;
  virtual void cbEquipItem1Click(bool checked) = 0;
  // "所有相同项目" (cbSameItem), not ticked at start: a dispense then places
  // the current item for every listed barcode that has it.
  virtual bool SameItemChecked() const = 0;
  virtual void cbSameItemClick(bool checked) = 0;

  // "分发": places the current item (or all equal items) on the current target.
  virtual void btnDispenseClick() = 0;
  // Whether "仪器分发调整" can be pressed: page 1's target list has rows.
  virtual bool EquipAdjustEnabled() const = 0;
  // "仪器分发调整": moves the current result's instrument to the current target.
  virtual void btnEquipAdjustClick() = 0;
  // "写入小组": writes the current result's barcode into the laboratory.
  virtual void bbwritesectinClick() = 0;
  // A double click on an item list: renumbers the current row's barcode
  // through the ordering-number dialog.
  virtual void dbgNoDispenseDblClick() = 0;
  virtual void dbgDispenseItemDblClick() = 0;
  // Either "关 闭" button.
  virtual void btnCloseClick() = 0;
  // True once the window is to close.
  virtual bool MustClose() const = 0;
};

// The sample-number dialog ("样本号修改"), WindowKind::SetSampleNo.
class SetSampleNoView : public ModalWindowLogic {
 public:
  WindowKind Kind() const override { return WindowKind::SetSampleNo; }
  virtual void FormShow() = 0;
  virtual GridModel& DispenseItemGrid() = 0;  // dbgDispenseItem, left
  virtual GridModel& ReqstResultGrid() = 0;   // DBGrid1, right
  // What the edit shows once the dialog is shown: the old sample number.
  virtual std::string OldSampleNo() const = 0;
  // The OK button with the edit's text: true closes the dialog with OK; false
  // keeps it open (a message box has said why) and the edit takes the focus.
  virtual bool btnOKClick(const std::string& newSampleNo) = 0;
};

// The ordering-number dialog ("请确认分发起始序号"), WindowKind::SerialNoOrder.
// The edit takes only the digits 0-9 and backspace (the toolkit's part).
class SerialNoOrderView : public ModalWindowLogic {
 public:
  WindowKind Kind() const override { return WindowKind::SerialNoOrder; }
  // The window's component name for the base form ("frmSerialNoOrder").
  virtual std::string FormName() const = 0;
  // The ordering number: what the edit shows when the dialog opens, and what
  // it hands back.
  virtual std::string SerialNoOrder() const = 0;
  // Every change of the edit.
  virtual void edtSerialNoOrderChange(const std::string& text) = 0;
  // The "确定" button with the edit's text: true closes the dialog; false
  // keeps it open (a message box has said why) and the edit takes the focus.
  virtual bool btnQueDingClick(const std::string& text) = 0;
};

// The instrument-position dialog ("设置仪器样本号"), WindowKind::SetEquipSampleNo.
class SetEquipSampleNoView : public ModalWindowLogic {
 public:
  WindowKind Kind() const override { return WindowKind::SetEquipSampleNo; }
  virtual void FormShow() = 0;
  // DBGrid1; only the column "EquipSampleNo" is editable.
  virtual GridModel& Grid() = 0;
  // The lines of the memo mmItemList for the grid's current row.
  virtual std::vector<std::string> ItemListLines() const = 0;
  // The OK button: writes the positions typed; the dialog then closes with OK.
  virtual void btnOKClick() = 0;
};

// The filter values of the query panel of the dispense result window
// ("查询条件"), as its controls hold them.
struct DispenseResultFilter {
  std::string beginDate;            // dtpbegin, "yyyy-mm-dd"
  std::string beginTime = "00:00";  // mebegintime, "hh:nn"
  std::string endDate;              // dtpend, "yyyy-mm-dd"
  std::string endTime = "23:59";    // meendtime, "hh:nn"
  std::string serialNo;             // edtserialno, found anywhere in the barcode
  std::string patNo;                // edtpatno, the whole patient number
  int sickType = 3;                 // rgSickType: 0 "住院", 1 "门诊", 2 "体检", 3 "所有"
  int disposeState = 2;  // rgDisposeState: 0 "完全分发", 1 "部分分发", 2 "所有"
};

// The six short-code lookups of the query panel.
enum class ResultQueryLookup : int {
  Cuvete,         // dbCuvete, "采 样 管"
  SamplingGroup,  // dbSamplingGroup, "采样分组"
  SampleType,     // dbcsampletype, "样本类型"
  TestItem,       // dbTestItem, "检验项目"
  DispenseUser,   // dbscDispenseUser, "分 发 人"
  DispenseEquip,  // dbscDispenseEquip, "分发仪器"
};
inline constexpr int kResultQueryLookupCount = 6;

// One row of a card view: its component name, the field it shows and its
// caption.
struct CardRowDef {
  std::string name;
  std::string field;
  std::string caption;
  bool multiLine = false;
};

// The dispense result query window ("样本分发查询"), WindowKind::DispenseResultQuery.
// After every handler and every move of the sample grid the window reads the
// button states again; the grids tell their own changes.
class DispenseResultQueryView : public ModalWindowLogic {
 public:
  WindowKind Kind() const override { return WindowKind::DispenseResultQuery; }
  // Sets the dates (yesterday and today by the server's clock) and the button
  // states; the lists stay empty until the first refresh.
  virtual void FormShow() = 0;
  // What the query panel shows; the window hands its controls' values back
  // with SetFilter before every refresh and when a radio group is clicked.
  virtual DispenseResultFilter Filter() const = 0;
  virtual void SetFilter(const DispenseResultFilter& filter) = 0;
  // The code table of a lookup box (its list, filtered by the typed short code).
  virtual LookupModel& Lookup(ResultQueryLookup which) = 0;
  // The key a lookup box holds, as text; "" when none is chosen (cleared).
  virtual std::string LookupKey(ResultQueryLookup which) const = 0;
  virtual void SetLookupKey(ResultQueryLookup which, const std::string& key) = 0;
  // dbgSampleView, one row per sample and dispense target; a move of its
  // current row loads the items of the row's barcode.
  virtual GridModel& SampleGrid() = 0;
  // The items of the current sample (dbgSampleItem).
  virtual GridModel& SampleItemGrid() = 0;
  // The record of the card view "医嘱信息" (dbgDoctorAdviceView): the sample
  // list, whose current row the card shows through the rows below.
  virtual GridModel& DoctorAdviceGrid() = 0;
  virtual std::vector<CardRowDef> DoctorAdviceRows() const = 0;
  // "分发调整", "分发取消", "样本号修改", "写入小组" and "打印": enabled exactly
  // while the sample list holds a row.
  virtual bool SampleButtonsEnabled() const = 0;
  // "刷新": runs the query of the filter; a time that is no time of day gets
  // a message and runs nothing.
  virtual void btnRefreshClick() = 0;
  // "清空": both lists closed.
  virtual void btnClearClick() = 0;
  // "打印": the sample list as listed is what is printed.
  virtual void btnPrintClick() = 0;
  // A radio choice of rgSickType: taken into the filter and remembered.
  virtual void rgSickTypeClick(int index) = 0;
  // A value chosen ("" : cleared) in dbSamplingGroup: taken and remembered.
  virtual void dbSamplingGroupClick(const std::string& key) = 0;
  // The four sample buttons, on the sample grid's current row.
  virtual void btnDispenseAdjustClick() = 0;
  virtual void btnDispenseCancelClick() = 0;
  virtual void btnModifyClick() = 0;
  virtual void btnGroupClick() = 0;
  // The report template "打印" previews the sample list with (the file need
  // not exist: the report then has an empty design).
  virtual std::string ReportTemplateFile() const = 0;
};

}  // namespace lis

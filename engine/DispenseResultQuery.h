#pragma once
// The dispense result query window ("样本分发查询"): staff find dispensed
// samples by time, barcode, patient, item, target, dispenser and the like,
// see each sample's dispensed items and its request, and act on the focused
// sample: adjust its dispense by hand, cancel it, change its sample number,
// write it into the laboratory now, or print the list.
//
// SampleDispenseModify opens it through the window route (WindowKind::
// DispenseResultQuery, installed by InstallEngineWindows); a toolkit draws it
// over its view (DispenseResultQueryView). The windows it opens in turn are
// reached through the route as well.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowViews.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetViews.h"

namespace lis {

class TfrmDispenseResultQuery : public DispenseResultQueryView {
 public:
  static constexpr const char* kCaption = "样本分发查询";
  static constexpr const char* kReportedMessage = "该样本已检验完毕，不能修改样本号！";
  // Before the field's label in the message for a time that is no time of day.
  static constexpr const char* kBadTimeMessage = "不是有效的时间（00:00至23:59）：";
  static constexpr const char* kBadDateMessage = "不是有效的日期：";
  static constexpr const char* kSettingsSection = "LocalParaResult";
  // The report template's file name in the host's folder.
  static constexpr const char* kReportTemplateName = "DispenseResultReport.frf";

  // Gives the sample list its fields (the request's columns, the dispense
  // result's, the lookup fields over the data module's lists and "aunit")
  // and opens the target names. Throws when the fields cannot be read from
  // the database.
  TfrmDispenseResultQuery();
  ~TfrmDispenseResultQuery() override;

  std::string Caption() const override { return kCaption; }
  void FormCreate();
  void FormShow() override;

  DispenseResultFilter Filter() const override { return filter_; }
  void SetFilter(const DispenseResultFilter& filter) override { filter_ = filter; }
  LookupModel& Lookup(ResultQueryLookup which) override;
  std::string LookupKey(ResultQueryLookup which) const override;
  void SetLookupKey(ResultQueryLookup which, const std::string& key) override;

  GridModel& SampleGrid() override { return dbgSampleView; }
  GridModel& SampleItemGrid() override { return dbgSampleItemView; }
  GridModel& DoctorAdviceGrid() override { return dbgDoctorAdviceView; }
  std::vector<CardRowDef> DoctorAdviceRows() const override;
  bool SampleButtonsEnabled() const override;

  // The conditions of the sample query for the filter and the lookups' keys;
  // nullopt after a message box has named a date or time that is not valid.
  // The time range takes whole minutes: from the begin minute's first second
  // up to, not including, the minute after the end minute. The barcode is
  // searched as typed: LIKE's own characters % _ [ in it stand for themselves.
  std::optional<std::string> Conditions() const;
  // The sample statement for `conditions`.
  static std::string SampleSql(const std::string& conditions);
  // The item statement of one barcode (unquoted).
  static std::string ItemSql(const std::string& serialNo);

  // Runs the query (Conditions, then the sample list attached to the
  // connection); the first row is focused and its items are loaded. A refused
  // filter leaves both lists as they were; a query that fails closes both
  // (run log).
  void btnRefreshClick() override;
  void btnClearClick() override;
  // Printing belongs to the toolkit: it previews the template
  // ReportTemplateFile() over the sample grid as listed (all its columns, its
  // rows in current order). The logic has nothing to do here.
  void btnPrintClick() override {}
  // Writes the index to LocalParaResult/rgSickType of Nurse.ini.
  void rgSickTypeClick(int index) override;
  // Writes the key (-1 when cleared) to LocalParaResult/dbSamplingGroup.
  void dbSamplingGroupClick(const std::string& key) override;
  // With a listed sample: empties the work tables, fills ItemWorkTable with
  // the requested items of every listed row (a sample listed once per target
  // is loaded once per target), opens the manual dispense window in adjust
  // mode for the focused barcode, then refreshes.
  void btnDispenseAdjustClick() override;
  // CancelDispense of the focused barcode, then its items again (the list is
  // not refreshed: the sample stays listed until the next refresh).
  void btnDispenseCancelClick() override;
  // Refused with kReportedMessage for a barcode the laboratory has reported;
  // otherwise the sample-number dialog for the focused row and item. After
  // OK the list is refreshed and positioned on the barcode.
  void btnModifyClick() override;
  // Empties DispenseTraceList and writes the focused barcode into the
  // laboratory (every item), then loads its items again.
  void btnGroupClick() override;
  // AppPath + kReportTemplateName.
  std::string ReportTemplateFile() const override;

  // After a move of the sample list: button states, and the items of the
  // newly focused barcode (an empty barcode leaves the items as they are).
  void adsSampleAfterScroll();
  void LoadItems(const std::string& serialNo);

  // Without a screen nobody queries: shows nothing and ends with Cancel.
  int RunUnattended() override { return kButtonCancel; }

  DataSet adsSample{"adsSample"};
  DataSet adsSampleItem{"adsSampleItem"};
  DataSet adsEquipName{"adsEquipName"};
  DataSetGrid dbgSampleView;
  DataSetGrid dbgSampleItemView;
  DataSetGrid dbgDoctorAdviceView;

 private:
  std::string FocusedText(const char* field) const;

  DispenseResultFilter filter_;
  std::array<std::string, kResultQueryLookupCount> keys_;
  std::array<std::unique_ptr<DataSetLookup>, kResultQueryLookupCount> lookups_;
  DataSet emptyCodes_{"emptyCodes"};  // the code table while the data module is gone
  std::string lastSerial_;            // the barcode whose items are loaded
};

// "aunit" of the sample list: the age followed by the name of its unit
// ("44岁"), blanks around the age removed; the age alone when the unit is
// unknown, and "" when the request has no age.
std::string AgeWithUnit(const Variant& age, const Variant& unitName);

// `text` as a LIKE pattern that matches only itself: % _ and [ each written
// as a class of one character ("[%]", "[_]", "[[]").
std::string LikeBracketed(const std::string& text);

}  // namespace lis

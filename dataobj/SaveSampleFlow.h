#pragma once
// The save flow that writes a dispensed specimen into the laboratory's
// request tables.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataobj/Flow.h"
#include "dataobj/LabTables.h"
#include "platform/DateTime.h"
#include "platform/dataset/DataSet.h"

namespace lis {

inline constexpr const char* kSaveSampleFlowName = "样本保存";
// The prefix of every failure result of the save flow.
inline constexpr const char* kFlowFailed = "流程执行过程中发生错误：";

// The sample's arguments as the caller passes them.
struct SaveSampleArgs {
  int sectionNo = 0;
  std::string sampleNo;
  int testTypeNo = 0;
  std::string receiveDate;  // "yyyy-mm-dd"
  int userNo = 0;
  std::string equipSampleNo;
};

// Saves one sample: its RequestForm row (inserted, or updated when the sample
// exists), its items in RequestItem or, for microbiology sections,
// RequestMicro, their reference ranges, and the receive flags of the
// specimen, all in one transaction on flow connection 1. Each run logs its
// steps to the laboratory write log.
class TSaveSampleToRequestForm : public TFlowObj {
 public:
  TSaveSampleToRequestForm();

  // Runs the save with copies of `formRows` (the specimen's NRequestForm row)
  // and `itemRows` (the NRequestItem rows of this sample). The outcome is
  // Result(): success with an empty text after the commit; after any failure
  // the transaction is rolled back and the text is kFlowFailed + the error
  // text (empty for the flow's own checks, whose messages are in the log).
  // Only ordered items that get a laboratory row (or have one) are marked
  // received; the others are logged with the reason, and when no item is
  // written at all the save fails with nothing kept.
  // Throws, with nothing begun, when the sample number is empty ("样本号不能为空")
  // or the flow's connection is not registered (DataObjectError); and when a
  // roll-back fails (db::DbError).
  void Execute(const DataSet& formRows, const DataSet& itemRows, const SaveSampleArgs& args);

  // Age and age unit between a birthday and a reference date: years ("岁")
  // from 12 months on, months ("月") from one, days ("日") above one, hours
  // ("小时") below; the age cut to a whole number, the unit's AgeUnitNo read
  // from AgeUnit (-1 when the unit is not there). A zero birthday gives age 0.
  struct Age {
    int age = 0;
    int ageUnitNo = -1;
  };
  Age CalcAge(DateTime birthday, DateTime reference);

 private:
  void Init(const SaveSampleArgs& args);
  int InReportForm();
  void SaveRequest();
  void SaveRequestItem();
  bool CorrectItemRanges();
  void SetReceiveFlags();
  // Logs (laboratory write log and run log) an ordered item that gets no
  // laboratory row, with the reason.
  void LeaveOut(const std::string& item, const std::string& reason);
  bool AnyItemWritten() const;

  void FillForm(TSqlParam& columns, bool insert);
  bool InsertItem(TSqlParam& columns, const std::string& item, const std::string& parent,
                  int position);
  // Fails the step with `message` when the success flag is false or a lookup
  // could not be read.
  void Check(const char* message);
  void NoteLookup(const TDataObject& object);

  std::string DateValue(const Variant& value) const;

  int sectionNo_ = 0;
  int sectionType_ = -1;
  std::string sampleNo_;
  int testTypeNo_ = 1;
  std::string receiveDate_;
  std::string equipSampleNo_;
  std::string barcode_;
  std::string connectionName_;
  std::optional<std::string> lookupError_;
  // Per ItemData row of the last SaveRequestItem: whether the ordered item
  // now stands in the laboratory; only those rows are marked received.
  std::vector<bool> itemWritten_;

  std::unique_ptr<TReportForm> reportForm_;
  std::unique_ptr<TRequestForm> requestForm_;
  std::unique_ptr<TRequestItem> requestItem_;
  std::unique_ptr<TRequestMicro> requestMicro_;
  std::unique_ptr<TNRequestForm> nRequestForm_;
  std::unique_ptr<TNRequestItem> nRequestItem_;
  std::unique_ptr<TDoctor> doctor_;
  std::unique_ptr<TGroupItem> groupItem_;

  DataSet formData_;
  DataSet itemData_;
};

// The save entry: registers the shared connection as "lis" (type 2), runs a
// TSaveSampleToRequestForm on it as flow connection 1 with transactions, and
// returns the flow's message: empty when the sample was saved. The flow and
// the whole connection registry are freed on every path; what Execute
// throws leaves this function after that clean-up.
std::string SaveSampleToLab(const DataSet& formRows, const DataSet& itemRows, int sectionNo,
                            const std::string& sampleNo, int testTypeNo,
                            const std::string& receiveDate, int userNo,
                            const std::string& equipSampleNo);

}  // namespace lis

#pragma once
// SQL templates of the laboratory table classes, filled with ExpandSqlMacros.
// A template filled from a list comes out in lower case apart from the values.
// Text values placed between a template's quotes are given with their quotes
// doubled; numbers are given in decimal.

namespace lis::lab_sql {

// The sample key condition: $ReceiveDate$ is a date literal, $SampleNo$ the
// sample number with its quotes doubled.
#define LISD_SAMPLE_KEY_CONDITION                                       \
  " where (ReceiveDate=$ReceiveDate$) and (SectionNo=$SectionNo$) and " \
  "(TestTypeNo=$TestTypeNo$) and (SampleNo='$SampleNo$')"

inline constexpr const char* kRequestFormSampleNo =
    "select SampleNo from RequestForm" LISD_SAMPLE_KEY_CONDITION;
inline constexpr const char* kReportFormSampleNo =
    "select SampleNo from ReportForm" LISD_SAMPLE_KEY_CONDITION;
inline constexpr const char* kRequestItemNumbers =
    "select ItemNo from RequestItem" LISD_SAMPLE_KEY_CONDITION;
inline constexpr const char* kRequestFormOfSample =
    "select * from RequestForm" LISD_SAMPLE_KEY_CONDITION;
inline constexpr const char* kRequestItemsOfSample =
    "select * from RequestItem" LISD_SAMPLE_KEY_CONDITION;

#undef LISD_SAMPLE_KEY_CONDITION

inline constexpr const char* kSectionItemDefault =
    "select defaultvalue from SectionItem where (SectionNo=$SectionNo$) and (ItemNo=$ItemNo$)";
inline constexpr const char* kGroupItemsOfProfile =
    "select * from GroupItem where PItemNo=$PItemNo$";
inline constexpr const char* kOrderedItemsOfBarcode =
    "select NRI.ParItemNo, NRI.OrderNo, TI.ISPROFILE, TI.CName as ItemName, NRI.receiveflag, "
    "NRI.sampletypeno, NRI.barcode from NRequestItem NRI join TestItem TI on NRI.ParItemNo = "
    "TI.ItemNo where NRI.SerialNo = '$SerialNo$' order by NRI.itemno";
inline constexpr const char* kUserName = "select cname from PUser where userno=$userno$";
inline constexpr const char* kVisibleSections =
    "select * from PGroup where Visible=1 order by DispOrder";
inline constexpr const char* kDoctorName = "select cname from Doctor where DoctorNo='$DoctorNo$'";
inline constexpr const char* kItemRanges = "select * from ItemRange order by itemno";
inline constexpr const char* kAgeUnits = " select * from AgeUnit ";

}  // namespace lis::lab_sql

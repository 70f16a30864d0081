/*
 * Turns lists of column names into one class per table, so that code can name a column through a
 * member the compiler checks. A list macro takes another macro as X and applies it to each column;
 * LISD_FIELD_CLASS expands the list twice, once for the members and once for ColumnNames(). Adding
 * or removing a column is therefore one edit in its list, and an edit to the RequestForm list
 * changes the ReportForm class too. Members keep the spelling of their list, and C++ is
 * case-sensitive where the database is not. The list macros stay defined for including files,
 * while the helper macros are removed at the end.
 */
#pragma once
// Column-name classes of the laboratory tables. Each class holds one text per
// column, named like the column and set to the column's name exactly as
// written here, in the table's declaration order (the database compares
// names without regard to case). Each list stands once, as a list macro that
// both declares the members and gives ColumnNames().

#include <string>
#include <vector>

#include "dataobj/TableFields.h"

namespace lis {

// The column lists keep one layout; the formatter does not settle on one for them.
// clang-format off
#define LISD_REQUESTFORM_COLUMNS(X)                                                                \
  X(ReceiveDate)                                                                                   \
  X(SectionNo)                                                                                     \
  X(TestTypeNo) X(SampleNo) X(StatusNo) X(SampleTypeNo) X(PatNo) X(CName) X(GenderNo) X(Birthday)  \
      X(Age) X(AgeUnitNo) X(FolkNo) X(DistrictNo) X(WardNo) X(Bed) X(DeptNo) X(Doctor) X(ChargeNo) \
          X(Charge) X(Collecter) X(CollectDate) X(CollectTime) X(FormMemo) X(Technician)           \
              X(TestDate) X(TestTime) X(Operator) X(OperDate) X(OperTime) X(Checker) X(CheckDate)  \
                  X(CheckTime) X(SerialNo) X(RequestSource) X(DiagNo) X(PrintTimes) X(SickTypeNo)  \
                      X(FormComment) X(zdy1) X(zdy2) X(zdy3) X(zdy4) X(zdy5) X(inceptdate)         \
                          X(incepttime) X(incepter) X(onlinedate) X(onlinetime) X(bmanno)          \
                              X(clientno) X(chargeflag) X(isReceive) X(ReceiveMan) X(ReceiveTime)  \
                                  X(concessionNum) X(CASENO) X(Resultprint) X(resultstatus)        \
                                      X(testaim) X(resultprinttimes) X(paritemname) X(clientprint) \
                                          X(resultsend) X(reportsend)

// Begins with the four columns that form the sample key in the SQL templates: ReceiveDate,
// SectionNo, TestTypeNo and SampleNo. ItemNo then tells apart the items read for one sample.
#define LISD_REQUESTITEM_COLUMNS(X)                                                                \
  X(ReceiveDate)                                                                                   \
  X(SectionNo)                                                                                     \
  X(TestTypeNo) X(SampleNo) X(ParItemNo) X(ItemNo) X(OriginalValue) X(ReportValue) X(OriginalDesc) \
      X(ReportDesc) X(StatusNo) X(RefRange) X(EquipNo) X(Modified) X(ItemDate) X(ItemTime)         \
          X(IsMatch) X(ResultStatus) X(HisValue) X(HisComp) X(isReceive)

// Opens with the same four sample key columns as RequestItem. Each line except the last must end
// in a backslash, and a // comment placed inside would swallow the lines joined after it.
#define LISD_REQUESTMICRO_COLUMNS(X)                                                              \
  X(ReceiveDate)                                                                                  \
  X(SectionNo)                                                                                    \
  X(TestTypeNo) X(SampleNo) X(ResultNo) X(ItemNo) X(DescNo) X(MicroNo) X(MicroDesc) X(AntiNo)     \
      X(Suscept) X(SusQuan) X(SusDesc) X(RefRange) X(ItemDate) X(ItemTime) X(ItemDesc) X(EquipNo) \
          X(Modified) X(IsMatch) X(CheckType) X(isReceive)

// The default value of an item is looked up by SectionNo and ItemNo together, so the same item can
// have a different default in another section.
#define LISD_SECTIONITEM_COLUMNS(X) \
  X(SectionNo) X(ItemNo) X(IsDefault) X(DefaultValue) X(WarningTime)

// One row ties a profile (PItemNo) to one item (ItemNo); selecting by PItemNo gives the profile's
// items.
#define LISD_GROUPITEM_COLUMNS(X) X(PItemNo) X(ItemNo)

// UserNo is the lookup key for a user's CName and is compared as a number, without quotes, in the
// SQL template.
#define LISD_PUSER_COLUMNS(X)                                                              \
  X(UserNo)                                                                                \
  X(CName)                                                                                 \
  X(Password) X(ShortCode) X(Gender) X(Birthday) X(Role) X(Resume) X(Visible) X(DispOrder) \
      X(HisOrderCode) X(userimage) X(usertype) X(DeptNo)

// The list of sections shown takes rows with Visible=1 and sorts them by DispOrder.
#define LISD_PGROUP_COLUMNS(X)                                                             \
  X(SectionNo)                                                                             \
  X(SuperGroupNo)                                                                          \
  X(CName) X(ShortName) X(ShortCode) X(SectionDesc) X(SectionType) X(Visible) X(DispOrder) \
      X(onlinetime) X(KeyDispOrder) X(dummygroup) X(uniontype)

// Spellings differ from RequestForm in places: the member here is doctor, there Doctor. The order
// is also its own, with zdy4 ahead of zdy1, so ColumnNames() positions of the two tables must not
// be matched up.
#define LISD_NREQUESTFORM_COLUMNS(X)                                                             \
  X(SerialNo)                                                                                    \
  X(ReceiveFlag)                                                                                 \
  X(StatusNo) X(SampleTypeNo) X(PatNo) X(CName) X(GenderNo) X(Birthday) X(Age) X(AgeUnitNo)      \
      X(FolkNo) X(DistrictNo) X(WardNo) X(Bed) X(DeptNo) X(DiagNo) X(ChargeNo) X(Charge)         \
          X(Collecter) X(CollectDate) X(CollectTime) X(Operator) X(OperDate) X(OperTime)         \
              X(FormMemo) X(FormComment) X(RequestSource) X(Artificerorder) X(sickorder)         \
                  X(chargeflag) X(jztype) X(zdy4) X(zdy1) X(zdy2) X(zdy3) X(zdy5)                \
                      X(FlagDateDelete) X(TestTypeNo) X(Nurseflag) X(Refuseopinion)              \
                          X(Refusereason) X(Signer) X(Signflag) X(Signintime) X(SamplingGroupNo) \
                              X(ItemNameList) X(PrintCount) X(PrintInfo) X(SampleCap) X(IsPrep)  \
                                  X(IsAffirm) X(IsSampling) X(IsSend) X(isByHand) X(doctor)      \
                                      X(CollecterID) X(OldSerialNo)

// SerialNo selects the ordered items of a barcode and ParItemNo is joined to the test item's
// number. The member itemno is a separate column from ParItemNo and sorts that result; it is lower
// case here but ItemNo in RequestItem.
#define LISD_NREQUESTITEM_COLUMNS(X)                                                           \
  X(SerialNo)                                                                                  \
  X(ParItemNo)                                                                                 \
  X(OrderNo) X(sampletypeno) X(receiveflag) X(barcode) X(itemno) X(FlagDateDelete) X(ItemDate) \
      X(SerialNoParent) X(zdy1) X(zdy2) X(zdy3) X(zdy4) X(zdy5) X(Samplinggroupno) X(OldSerialNo)

// DoctorNo is compared as quoted text in the SQL template, unlike UserNo of PUser.
#define LISD_DOCTOR_COLUMNS(X) X(DoctorNo) X(CName) X(ShortCode) X(HisOrderCode) X(Visible)

// X(CName) becomes a string member CName holding "CName". The members are ordinary writable
// strings, so each object carries its own copies.
#define LISD_FIELD_MEMBER(name) std::string name{#name};
// X(CName) becomes "CName" with a comma; the comma left after the last name is allowed in a braced
// list.
#define LISD_FIELD_NAME(name) #name,
// LISD_GROUPITEM_COLUMNS, for example, gives the members PItemNo and ItemNo, and ColumnNames()
// returns {"PItemNo", "ItemNo"}. That result is built from the list and not from the members, so
// assigning to a member does not change it. The helpers are expanded where a class is made, so
// their #undef lines must stay below the last use.
#define LISD_FIELD_CLASS(cls, LIST)                                                           \
  class cls : public TObjField {                                                              \
   public:                                                                                    \
    LIST(LISD_FIELD_MEMBER)                                                                   \
    std::vector<std::string> ColumnNames() const override { return {LIST(LISD_FIELD_NAME)}; } \
  };
// clang-format on

LISD_FIELD_CLASS(TRequestFormField, LISD_REQUESTFORM_COLUMNS)
// The audited counterpart of RequestForm has the same columns.
LISD_FIELD_CLASS(TReportFormField, LISD_REQUESTFORM_COLUMNS)
LISD_FIELD_CLASS(TRequestItemField, LISD_REQUESTITEM_COLUMNS)
LISD_FIELD_CLASS(TRequestMicroField, LISD_REQUESTMICRO_COLUMNS)
LISD_FIELD_CLASS(TSectionItemField, LISD_SECTIONITEM_COLUMNS)
LISD_FIELD_CLASS(TGroupItemField, LISD_GROUPITEM_COLUMNS)
LISD_FIELD_CLASS(TPUserField, LISD_PUSER_COLUMNS)
LISD_FIELD_CLASS(TPGroupField, LISD_PGROUP_COLUMNS)
LISD_FIELD_CLASS(TNRequestFormField, LISD_NREQUESTFORM_COLUMNS)
LISD_FIELD_CLASS(TNRequestItemField, LISD_NREQUESTITEM_COLUMNS)
LISD_FIELD_CLASS(TDoctorField, LISD_DOCTOR_COLUMNS)

#undef LISD_FIELD_CLASS
#undef LISD_FIELD_NAME
#undef LISD_FIELD_MEMBER

}  // namespace lis

// The dry run: the library's start and a dispense run inside one database
// transaction that is rolled back, with an observer that records what each
// mode decided, and the explanation built from the work tables before the
// rollback.

#include "library/DryRun.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "common/InfoBox.h"
#include "common/QueryHelpers.h"
#include "common/TextUtils.h"
#include "engine/DispenseObserver.h"
#include "engine/DispenseRun.h"
#include "engine/WorkState.h"
#include "platform/Dialogs.h"
#include "platform/dataset/DataSet.h"
#include "platform/db/Transaction.h"
#include "startup/DataModule.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

// In these patterns mm is the month and nn the minute. This one goes into the result's `at`, while
// `now_` and the stored sign-in time also carry milliseconds.
constexpr const char* kClockFormat = "yyyy-mm-dd hh:nn:ss";
// NotingDialogs compares a box's text with this one byte for byte. If the wording raised by the
// run changes, this must change with it, or the question gets its default button instead of No.
constexpr const char* kManualQuestion = "还有未分发的项目,请手动分发";

// A column the data set lacks and a NULL value both come back as empty text, so callers cannot
// tell the two apart.
std::string Text(DataSet& ds, std::string_view field) {
  const Field* f = ds.FindField(field);
  if (!f || f->IsNull()) return {};
  return f->Value().AsText();
}

// Rows of `sql` as maps of column name to text; empty when it fails.
std::vector<std::map<std::string, std::string>> Rows(const std::string& sql) {
  std::vector<std::map<std::string, std::string>> out;
  DataSet ds("DryRun");
  // The callers see a failed query as a query without rows, because no error text is passed on
  // from here.
  if (!OpenDataSet(ds, sql, false)) return out;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::map<std::string, std::string> row;
    for (int i = 0; i < ds.FieldCount(); ++i) {
      const Field& f = ds.Fields(i);
      // NULL turns into an empty string, which is why callers test with empty(). The keys are the
      // column names or aliases of the statement, and callers read them with at(), which throws if
      // a name is not there.
      row[f.Name()] = f.IsNull() ? std::string() : f.Value().AsText();
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Accepts an optional minus sign followed by digits, at most 18 characters in all, so the value
// fits a 64-bit integer. "-12" passes; "", "-", "+5" and "1.5" do not. Texts that pass are put
// into SQL without quotes, so loosening this check changes what can reach a statement.
bool IsWhole(const std::string& text) {
  if (text.empty() || text.size() > 18) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The number of the row of `table` that `text` names: its number, or one of
// its name columns. Empty when none does.
std::string Resolve(const std::string& table, const std::string& numberColumn,
                    std::initializer_list<const char*> nameColumns, const std::string& text) {
  // The number is tried first, and a whole number without a row still falls through to the names.
  // An item whose CName is "123" is therefore found by "123" as long as no row has the number 123.
  if (IsWhole(text)) {
    const auto rows = Rows("select " + numberColumn + " as N from " + table + " where " +
                           numberColumn + "=" + text);
    if (!rows.empty()) return rows.front().at("N");
  }
  // The order of the columns decides between matches: the first column with a hit wins, and the
  // first row is taken if several share the name.
  for (const char* column : nameColumns) {
    const auto rows = Rows("select " + numberColumn + " as N from " + table + " where " + column +
                           "=" + QuotedSql(text));
    if (!rows.empty()) return rows.front().at("N");
  }
  return {};
}

// A target number with a minus sign is a section's manual bench: "-12" looks up SectionNo 12 in
// PGroup and gives "手工-" plus its CName. A number without a row gives a question mark in place of
// the name, and text that is not a number gives an empty string.
std::string TargetName(const std::string& equipNo) {
  if (!IsWhole(equipNo)) return {};
  if (equipNo[0] == '-') {
    const auto rows = Rows("select CName from PGroup where SectionNo=" + equipNo.substr(1));
    return rows.empty() ? "手工-?" : "手工-" + rows.front().at("CName");
  }
  const auto rows = Rows("select CName from Equipment where EquipNo=" + equipNo);
  return rows.empty() ? "?" : rows.front().at("CName");
}

// The target `text` names: a target number of Equipment or PGroup, an
// instrument's CName or ShortName, or "手工-" + a section's CName.
std::string ResolveTarget(const std::string& text) {
  // For "-12" only the existence of section 12 is checked, with no name columns, and the text
  // itself is returned because it is already in target form. A number without a minus sign is
  // looked up in Equipment by EquipNo alone.
  if (IsWhole(text))
    return text[0] == '-'
               ? (Resolve("PGroup", "SectionNo", {}, text.substr(1)).empty() ? std::string() : text)
               : Resolve("Equipment", "EquipNo", {}, text);
  const std::string manual = "手工-";
  // rfind with position 0 tests for the prefix only. The rest goes through Resolve, so "手工-" may
  // be followed by a section number as well as a CName, and the section found is returned with a
  // minus sign in front.
  if (text.rfind(manual, 0) == 0) {
    const std::string section =
        Resolve("PGroup", "SectionNo", {"CName"}, text.substr(manual.size()));
    return section.empty() ? std::string() : "-" + section;
  }
  return Resolve("Equipment", "EquipNo", {"CName", "ShortName"}, text);
}

// What the modes and the numbering reported, in order.
class Recorder : public DispenseObserver {
 public:
  // One report of a mode choosing a target. An item can have several, and their order matters,
  // since Explain takes the last one as the decision.
  struct Placement {
    DispenseMode mode;
    std::string serialNo, itemNo, equipNo, ruleOrder;
  };
  // One report of a sample number being made or found. `reused` tells the two apart, and
  // `attempts` is shown only when it exceeds 1.
  struct Numbering {
    std::string serialNo, itemNo, equipNo, sampleNo, rule;
    std::int64_t tempOrder = 0;
    bool reused = false;
    int attempts = 0;
  };

  void ItemPlaced(DispenseMode mode, const std::string& serialNo, const std::string& itemNo,
                  const std::string& equipNo, const std::string& ruleOrder) override {
    placements.push_back({mode, serialNo, itemNo, equipNo, ruleOrder});
  }
  void ItemNumbered(const std::string& serialNo, const std::string& itemNo,
                    const std::string& equipNo, std::int64_t tempOrder, const std::string& sampleNo,
                    const std::string& rule, bool reused, int attempts) override {
    // The values follow the member order of Numbering, not the parameter order: `tempOrder` comes
    // before `sampleNo` in the call but after `rule` in the struct. Reordering the members means
    // reordering this list.
    numberings.push_back({serialNo, itemNo, equipNo, sampleNo, rule, tempOrder, reused, attempts});
  }

  std::vector<Placement> placements;
  std::vector<Numbering> numberings;
};

// Message boxes answered without a screen, each one noted: the default
// button, as a reception line without a screen answers it. Windows end with
// Cancel (none is installed on the window route during a dry run).
class NotingDialogs : public Dialogs {
 public:
  // Only a reference is kept, so the vector must outlive the installed dialogs. Run passes the
  // notes of the result, which its caller holds until after the guard has put the previous dialogs
  // back.
  explicit NotingDialogs(std::vector<std::string>& notes) : notes_(notes) {}
  int ShowMessage(const MessageBoxRequest& request) override {
    // This question is answered No whatever its default button is, because Yes would lead to a
    // window for placing items by hand.
    if (request.text == kManualQuestion) {
      notes_.push_back("would ask \"" + request.text +
                       "\": on Yes staff place the items left by hand in the window \"" +
                       kHandDispenseCaption + "\"; the dry run leaves them unplaced");
      return kButtonNo;
    }
    notes_.push_back("would show the message \"" + request.text + "\"");
    return request.defaultButton;
  }
  int ShowModalWindow(ModalWindowLogic&) override { return kButtonCancel; }

 private:
  std::vector<std::string>& notes_;
};

// The time of day "hh:nn:ss" of a date-time text as the database holds it.
std::string TimeOfDay(const std::string& text) {
  // Text that cannot be parsed gives an empty string. Otherwise the fixed-width form lets times be
  // compared as plain strings, as "08:30:00" sorts before "12:00:00".
  const std::optional<DateTime> t = DateTime::Parse(text);
  return t ? t->Format("hh:nn:ss") : std::string();
}

// Why configuration row `row` (a DispenseEquip or DispenseItem row) does not
// match the item work row `item`: its time window and its four name filters,
// as the run's statements test them. Empty when it matches.
std::string Mismatch(const std::map<std::string, std::string>& row,
                     const std::map<std::string, std::string>& item, const std::string& now) {
  std::vector<std::string> why;
  // The columns are read with at(), so a query whose rows are passed here must select both time
  // bounds and all four filter columns.
  const std::string lo = TimeOfDay(row.at("UseTimeMin")), hi = TimeOfDay(row.at("UseTimeMax"));
  // An item without a sign-in time is judged at the run's clock.
  const std::string incept = item.at("InceptTime").empty() ? now : item.at("InceptTime");
  const std::string at = TimeOfDay(incept);
  if (lo.empty() || hi.empty())
    why.push_back("its time window has no bounds");
  else if (at < lo || at > hi)
    why.push_back("the sign-in time " + at + " lies outside its time window " + lo + "-" + hi);
  const struct {
    const char* filter;
    const char* name;
    const char* what;
  } filters[] = {{"SickTypeNo", "SickType", "sick type"},
                 {"TestTypeNo", "TestType", "test type"},
                 {"SamplingGroupNo", "SamplingGroup", "sampling group"},
                 {"SampleTypeNo", "SampleType", "sample type"}};
  for (const auto& f : filters) {
    const std::string& list = row.at(f.filter);
    const std::string& name = item.at(f.name);
    // An empty filter lets everything through, and so does an item without that name. Otherwise
    // the name only has to occur somewhere in the filter text; the test looks for a substring and
    // does not split the list into entries.
    if (list.empty() || name.empty() || list.find(name) != std::string::npos) continue;
    why.push_back(std::string("its ") + f.what + " filter \"" + list + "\" does not list \"" +
                  name + "\"");
  }
  std::string out;
  for (const std::string& w : why) out += (out.empty() ? "" : "; ") + w;
  return out;
}

// Restores on every way out what the dry run changed in the process.
struct ProcessGuard {
  std::unique_ptr<Dialogs> previousDialogs;
  DispenseObserver* previousObserver = nullptr;
  WriteDispenseToLabHook previousHook;
  // Stays false when the work state existed before the dry run, so that the destructor frees only
  // a state that Run created.
  bool ownsWorkState = false;
  bool clockWasSet = false;

  // Runs after the other locals of Run are gone, because the guard is declared before them. It
  // covers the early returns and exceptions as well as the normal end.
  ~ProcessGuard() {
    SetDmMain(nullptr);
    if (ownsWorkState) FreeDispenseWorkState();
    SetDispenseObserver(previousObserver);
    SetWriteDispenseToLabHook(std::move(previousHook));
    // Takes NotingDialogs out of use, and with it the reference into the result's notes.
    InstallDialogs(std::move(previousDialogs));
    // An empty function brings the real clock back. It is skipped when a clock was already set on
    // entry, so a caller's clock is not removed.
    if (!clockWasSet) DateTime::SetClock({});
    SetReadOnlyStart(false);
    ResetGlobalVars();
  }
};

class DryRun {
 public:
  DryRun(const DryRunRequest& request, DryRunResult& result) : request_(request), result_(result) {}

  void Run();

 private:
  bool MakeInlineRequest();
  void Explain(const Recorder& recorder);
  void NoteLaboratoryWrite(const std::string& barcodes);

  const DryRunRequest& request_;
  DryRunResult& result_;
  // The run's clock as text with milliseconds. Run sets it before Explain, which hands it to
  // Mismatch for items without a sign-in time.
  std::string now_;
};

bool DryRun::MakeInlineRequest() {
  // Requires `inlineRequest` to be set; Run checks that before calling. A false return means
  // `error` has been filled and the run must not go on.
  const DryRunInlineRequest& in = *request_.inlineRequest;
  const std::string serial = QuotedSql(request_.serialNo);
  if (!Rows("select SerialNo from NRequestForm where SerialNo=" + serial).empty()) {
    result_.error = "the barcode " + request_.serialNo + " of the made-up request exists already";
    return false;
  }
  struct Named {
    const std::string& text;
    const char* table;
    const char* number;
    std::initializer_list<const char*> names;
    const char* what;
    // The SQL word NULL, not a quoted text: it goes into the insert as it stands when the caller
    // gave no name.
    std::string value = "NULL";
  };
  // The order is fixed, because the insert below picks the entries by index: 0 sick type, 1 test
  // type, 2 sample type, 3 sampling group.
  Named named[] = {
      {in.sickType, "SickType", "SickTypeNo", {"CName"}, "sick type"},
      {in.testType, "TestType", "TestTypeNo", {"TestTypeDesc"}, "test type"},
      {in.sampleType, "SampleType", "SampleTypeNo", {"CName"}, "sample type"},
      {in.samplingGroup,
       "SamplingGroup",
       "SamplingGroupNo",
       {"SamplingGroupName"},
       "sampling group"},
  };
  for (Named& n : named) {
    // An empty text is allowed and keeps NULL. A text that is given but names no row stops the dry
    // run instead of being dropped.
    if (n.text.empty()) continue;
    n.value = Resolve(n.table, n.number, n.names, n.text);
    if (n.value.empty()) {
      result_.error = std::string("unknown ") + n.what + " \"" + n.text + "\"";
      return false;
    }
  }
  std::vector<std::string> items;
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    const std::string no =
        Resolve("TestItem", "ItemNo", {"CName", "EName", "ShortName"}, in.items[i]);
    if (no.empty()) {
      result_.error = "unknown item \"" + in.items[i] + "\"";
      // The index refers to the caller's list, duplicates included, so the caller can point at the
      // exact entry.
      result_.badItem = static_cast<int>(i);
      return false;
    }
    // Duplicates are compared after the lookup, so an item given once by number and once by name
    // is inserted only once.
    if (std::find(items.begin(), items.end(), no) == items.end()) items.push_back(no);
  }
  const std::string incept =
      in.signInTime ? QuotedSql(in.signInTime->Format("yyyy-mm-dd hh:nn:ss.zzz")) : "NULL";
  std::string failure;
  // The test type fills two columns, jytype and TestTypeNo, while the sick type goes to jztype.
  // The flags 1,0,0 mark the request as signed in, not received and not dispensed.
  if (!ExecSql("insert into NRequestForm (SerialNo, jztype, jytype, TestTypeNo, SampleTypeNo, "
               "SamplingGroupNo, Signflag, ReceiveFlag, DispenseFlag, inceptTime) values (" +
                   serial + "," + named[0].value + "," + named[1].value + "," + named[1].value +
                   "," + named[2].value + "," + named[3].value + ",1,0,0," + incept + ")",
               failure)) {
    result_.error = "the made-up request cannot be stored: " + failure;
    return false;
  }
  for (const std::string& no : items) {
    // Each item is stored as its own parent, with the same number in ParItemNo and itemno, and
    // with no dispense flag yet.
    if (!ExecSql("insert into NRequestItem (SerialNo, ParItemNo, itemno, receiveflag, "
                 "ItemDispenseFlag) values (" +
                     serial + "," + no + "," + no + ",0,NULL)",
                 failure)) {
      result_.error = "the made-up request's items cannot be stored: " + failure;
      return false;
    }
  }
  return true;
}

void DryRun::NoteLaboratoryWrite(const std::string& barcodes) {
  // The groups the laboratory write would take: results not yet written, of
  // targets written at the end of every run.
  const auto rows = Rows(
      "select distinct b.TempOrder, b.EquipNo, b.sampleno, c.autowrite from DispenseItemResult a "
      "join DispenseEquipResult b on a.TempOrder = b.TempOrder left join DispenseEquip c on "
      "c.EquipNo = b.EquipNo and c.DispenseTypeNo = b.DispenseTypeNo where a.SerialNo in (" +
      barcodes + ") and isnull(b.autowritestatus,1) <> 0 order by b.TempOrder");
  // `barcodes` is already a quoted SQL list, as it goes straight into the IN clause. A NULL
  // autowritestatus counts as not yet written, so a fresh result row is included.
  for (const auto& r : rows) {
    const std::string target = TargetName(r.at("EquipNo"));
    // Only "0" stands for a write at the end of the run. Any other value, including the empty text
    // for a NULL or for a target without a DispenseEquip row, is reported as waiting for a
    // request.
    if (r.at("autowrite") == "0")
      result_.notes.push_back("the laboratory write would save sample " + r.at("sampleno") +
                              " of " + target +
                              " into the laboratory's request tables; a dry run does not write "
                              "it");
    else
      result_.notes.push_back("sample " + r.at("sampleno") + " of " + target +
                              " waits to be written into the laboratory on request");
  }
}

void DryRun::Explain(const Recorder& recorder) {
  TDispenseWorkState& st = DispenseWorkState();
  DataSet& items = st.ItemWorkTable;
  // Any filter still set on the work table would hide rows from this walk.
  items.SetFiltered(false);
  DataSet& cand = st.CandidateWorkTable;
  const std::string type = dmMain()->DispenseTypeNo;
  for (items.First(); !items.Eof(); items.Next()) {
    DryRunItem out;
    std::map<std::string, std::string> work;
    for (const char* f : {"SerialNo", "ItemNo", "EquipNo", "sampleno", "InceptTime", "SickType",
                          "TestType", "SamplingGroup", "SampleType"})
      work[f] = Text(items, f);
    out.itemNo = work["ItemNo"];
    const auto names = Rows("select CName from TestItem where ItemNo=" + out.itemNo);
    out.itemName = names.empty() ? std::string() : names.front().at("CName");
    out.equipNo = work["EquipNo"];
    out.sampleNo = work["sampleno"];
    if (!out.equipNo.empty()) out.target = TargetName(out.equipNo);

    // The decision: the last mode that placed the item (two rules may place it twice).
    const Recorder::Placement* decided = nullptr;
    // With reports for target 5 and then target 7, the loop ends with 7 as the decision and lists
    // 5 in `alsoPlaced`. A repeated report for the same target adds no entry. The pointer stays
    // valid because nothing is added to the recorder while explaining.
    for (const auto& p : recorder.placements) {
      if (p.serialNo != work["SerialNo"] || p.itemNo != out.itemNo) continue;
      if (decided && decided->equipNo != p.equipNo)
        out.alsoPlaced.push_back(TargetName(decided->equipNo) + " (" + decided->equipNo +
                                 ") by an earlier item rule");
      decided = &p;
    }
    for (const auto& n : recorder.numberings) {
      // The target must match too, so a number made for an earlier target of the same item is not
      // shown for the final one.
      if (n.serialNo != work["SerialNo"] || n.itemNo != out.itemNo || n.equipNo != out.equipNo)
        continue;
      out.numbering =
          n.reused
              ? "reuses the specimen's result row " + std::to_string(n.tempOrder) +
                    " of this target"
              : "new number by rule \"" + n.rule + "\", result row " + std::to_string(n.tempOrder) +
                    (n.attempts > 1 ? ", attempt " + std::to_string(n.attempts) : std::string());
    }

    // The item's candidates, as the run loaded them (item, DispOrder, DispenseOrder).
    struct Candidate {
      std::string equipNo, dispOrder, dispenseOrder;
    };
    std::vector<Candidate> cands;
    // The candidate table may not be open at this point; the item is then explained without
    // candidates.
    if (cand.Active()) {
      cand.SetFiltered(false);
      cand.SetFilter("DispenseTypeNo=" + type + " and ItemNo = " + out.itemNo);
      cand.SetFiltered(true);
      for (cand.First(); !cand.Eof(); cand.Next())
        cands.push_back(
            {Text(cand, "EquipNo"), Text(cand, "DispOrder"), Text(cand, "DispenseOrder")});
      // The filter is removed again so that the shared table is not left narrowed to one item.
      cand.SetFiltered(false);
      cand.SetFilter("");
    }
    // Stays null when the chosen target is not among the candidates, as can happen when an item
    // rule decides. The texts below then show "?" for its rank.
    const Candidate* winner = nullptr;
    for (const Candidate& c : cands)
      if (c.equipNo == out.equipNo) winner = &c;

    if (decided) {
      switch (decided->mode) {
        case DispenseMode::ItemRule:
          out.mode = "item rule: DispenseItem rule (DispenseOrder " + decided->ruleOrder +
                     ") sends the item to " + out.target;
          break;
        case DispenseMode::SingleCandidate:
          out.mode = "single candidate: the item's only candidate";
          break;
        case DispenseMode::Follow:
          out.mode = "follow: a candidate already chosen in this run";
          break;
        case DispenseMode::ItemOrder:
          out.mode = "item order: the first ranked candidate (DispOrder " +
                     (winner ? winner->dispOrder : std::string("?")) + ")";
          break;
        case DispenseMode::EquipOrder:
          out.mode = "instrument order: the first candidate (DispenseOrder " +
                     (winner ? winner->dispenseOrder : std::string("?")) + ")";
          break;
      }
    } else {
      out.mode = "not placed: no rule and no candidate took it";
    }

    // Why the other candidates lost.
    for (const Candidate& c : cands) {
      // For an item that was not placed `out.equipNo` is empty, so its candidates are listed here
      // with the reason "left to staff".
      if (c.equipNo == out.equipNo) continue;
      std::string reason;
      if (!decided) {
        reason = "left to staff";
      } else {
        // The reason depends on the mode that decided, since each mode looks at something else. In
        // item order, a candidate with DispOrder 3 against a winner with 1 reads "DispOrder 3
        // ranks after 1".
        switch (decided->mode) {
          case DispenseMode::ItemRule:
            reason = "an item rule decides before the candidates";
            break;
          case DispenseMode::SingleCandidate:
            reason = "not a candidate";
            break;
          case DispenseMode::Follow:
            reason = "not chosen earlier in this run";
            break;
          case DispenseMode::ItemOrder:
            reason = c.dispOrder.empty() ? "has no DispOrder"
                                         : "DispOrder " + c.dispOrder + " ranks after " +
                                               (winner ? winner->dispOrder : std::string("?"));
            break;
          case DispenseMode::EquipOrder:
            reason = "DispenseOrder " + c.dispenseOrder + " ranks after " +
                     (winner ? winner->dispenseOrder : std::string("?"));
            break;
        }
      }
      out.others.push_back({c.equipNo, TargetName(c.equipNo), reason});
    }

    // Targets configured for the item that were no candidates, and item
    // rules that did not apply.
    const auto configured = Rows(
        "select b.EquipNo, c.EquipNo as Configured, c.UseTimeMin, c.UseTimeMax, c.SickTypeNo, "
        "c.TestTypeNo, c.SamplingGroupNo, c.SampleTypeNo from DispenseEquipItem b left join "
        "DispenseEquip c on b.EquipNo = c.EquipNo and b.DispenseTypeNo = c.DispenseTypeNo where "
        "b.DispenseTypeNo = " +
        type + " and b.ItemNo = " + out.itemNo + " order by b.EquipNo");
    for (const auto& row : configured) {
      const std::string& e = row.at("EquipNo");
      // Targets already explained as the chosen one or as a candidate are skipped, so that they do
      // not appear twice.
      if (e == out.equipNo || std::any_of(cands.begin(), cands.end(),
                                          [&](const Candidate& c) { return c.equipNo == e; }))
        continue;
      // The left join leaves Configured empty when the target has no DispenseEquip row for this
      // type. That has to be tested before Mismatch, which would otherwise blame missing time
      // bounds.
      std::string reason = row.at("Configured").empty()
                               ? std::string("the target takes no part in the dispense type")
                               : Mismatch(row, work, now_);
      // All the conditions checked here match, yet the run did not load the target, so only the
      // plain fact is given.
      if (reason.empty()) reason = "not a candidate";
      out.others.push_back({e, TargetName(e), "no candidate: " + reason});
    }
    const auto rules = Rows(
        "select EquipNo, DispenseOrder, UseTimeMin, UseTimeMax, SickTypeNo, TestTypeNo, "
        "SamplingGroupNo, SampleTypeNo from DispenseItem where DispenseTypeNo = " +
        type + " and ItemNo = " + out.itemNo + " order by DispenseOrder");
    for (const auto& row : rules) {
      const std::string reason = Mismatch(row, work, now_);
      // Only rules that fail a condition are listed. Rules that placed the item are already told
      // through `mode` and `alsoPlaced`.
      if (reason.empty()) continue;
      out.others.push_back(
          {row.at("EquipNo"), TargetName(row.at("EquipNo")),
           "item rule (DispenseOrder " + row.at("DispenseOrder") + ") does not apply: " + reason});
    }
    result_.items.push_back(std::move(out));
  }
}

void DryRun::Run() {
  // Declared first so that it is destroyed last, after the recorder, the transaction and the data
  // module.
  ProcessGuard guard;
  // Must be read before SetClock below, or the guard would take the dry run's own clock for the
  // caller's.
  guard.clockWasSet = DateTime::ClockSet();
  const DateTime at = request_.at ? *request_.at : DateTime::Now();
  // The clock is frozen: each reading during the run gives the same moment, held by value in the
  // function. A clock the caller had set is replaced only when the request gives a time.
  if (!guard.clockWasSet || request_.at) DateTime::SetClock([at] { return at; });
  result_.at = at.Format(kClockFormat);
  now_ = at.Format("yyyy-mm-dd hh:nn:ss.zzz");
  SetReadOnlyStart(true);
  // Installed before the connection is tried, so that a box raised by the start is answered
  // without a screen too.
  guard.previousDialogs = InstallDialogs(std::make_unique<NotingDialogs>(result_.notes));

  // The library's start, as DoInitializeDLL makes it, but with every step
  // after the connection inside the transaction.
  TdmMain dm;
  if (!dm.ConnectDatabase()) {
    result_.error = "no database connection (see Nurse.ini of the working folder)";
    result_.notes.clear();
    return;
  }
  result_.notes.clear();  // the start's own boxes are no part of the run
  // Needs the open connection, and has to begin before the first statement whose effect is to be
  // undone.
  db::Transaction transaction(dm.Connection());
  dm.LoadLookupData();
  dm.LoadParameters();
  dm.SelectDispenseType();
  if (!DispenseWorkStateExists()) {
    CreateDispenseWorkState();
    // Set only after the creation succeeded, so the guard does not free a state that was never
    // made.
    guard.ownsWorkState = true;
  }
  // Explain reads the dispense type through dmMain(), so this must come before it. The pointer
  // refers to a local object, and the guard clears it.
  SetDmMain(&dm);
  result_.node = GlobalVars().LocalNodeName;
  const auto typeName =
      Rows("select DispenseName from Dispenses where DispenseTypeNo=" + dm.DispenseTypeNo);
  result_.dispenseType =
      dm.DispenseTypeNo +
      (typeName.empty() ? std::string() : " " + typeName.front().at("DispenseName"));
  // One entry is added per text, empty when nothing is found, so positions match the request. This
  // comes before the made-up request is stored, so the answers are there even if that request is
  // refused.
  for (const std::string& text : request_.itemsToResolve)
    result_.resolvedItems.push_back(
        Resolve("TestItem", "ItemNo", {"CName", "EName", "ShortName"}, text));
  for (const std::string& text : request_.targetsToResolve)
    result_.resolvedTargets.push_back(ResolveTarget(text));
  if (request_.inlineRequest && !MakeInlineRequest()) return;

  Recorder recorder;
  guard.previousObserver = SetDispenseObserver(&recorder);
  const std::string barcodes = QuotedSql(request_.serialNo);
  bool wrote = false;
  // The hook takes the place of the laboratory write and only notes what it would take. `wrote`
  // records that it was called at all, which decides on the note after the run.
  guard.previousHook = SetWriteDispenseToLabHook([&](const std::string& b, bool) {
    wrote = true;
    NoteLaboratoryWrite(b);
  });
  result_.status = DispenseSamples(barcodes);
  result_.statusMeaning = DispenseStatusMeaning(result_.status);
  if (result_.status == kDispenseDone) {
    if (dm.ParaShowEquipSampleNo == kFlagOn)
      result_.notes.push_back(std::string("would open the window \"") + kSetEquipSampleNoCaption +
                              "\" for the instruments' own positions of the samples");
    if (!wrote) result_.notes.push_back("no laboratory write is set up");
  }
  // Has to come before the rollback, since the rows of a made-up request and the results of the
  // run are gone after it. With other statuses the list of items stays empty.
  if (result_.status == kDispenseDone || result_.status == kDispenseNothing) Explain(recorder);
  // Reached only when nothing before it returned early or threw, so an error found on the way
  // leaves `ran` false.
  result_.ran = true;
  transaction.Rollback();
}

}  // namespace

// Covers the statuses by name; any other value gets a neutral text, so a new status needs its own
// case here to be explained.
std::string DispenseStatusMeaning(std::int32_t status) {
  switch (status) {
    case kDispenseDone:
      return "dispensed";
    case kDispenseNoRequest:
      return "no request with this barcode";
    case kDispenseReceived:
      return "already received by the laboratory";
    case kDispenseComplete:
      return "already fully dispensed";
    case kDispenseNotSigned:
      return "not signed in";
    case kDispenseRefused:
      return "may not be dispensed";
    case kDispenseNothing:
      return "no item can be dispensed at this node, or numbering failed";
    default:
      return "unexpected result";
  }
}

DryRunResult DryRunDispense(const DryRunRequest& request) {
  DryRunResult result;
  try {
    DryRun(request, result).Run();
  } catch (const std::exception& e) {
    // Starts again from a fresh result, so items and notes gathered before the exception are
    // dropped and `ran` is false even if the rollback itself threw.
    result = DryRunResult{};
    result.error = std::string("the dry run failed: ") + e.what();
  }
  return result;
}

}  // namespace lis

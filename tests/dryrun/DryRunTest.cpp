// The dry run on the demo folder: it leaves the database and the folder as
// they were, and what it prints is what a real dispense then does.

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

#include "common/TextUtils.h"
#include "host/Explain.h"
#include "library/DryRun.h"
#include "library/Library.h"
#include "tests/dryrun/DryRunFixture.h"
#include "tests/support/FixedClock.h"

namespace lis::test {
namespace {

const DateTime kAt = *DateTime::Parse("2024-03-05 09:00:00");

// (item, target, sample number) as the explanation prints them.
using Placement = std::tuple<std::string, std::string, std::string>;

std::set<Placement> PrintedPlacements(const std::string& text) {
  std::set<Placement> out;
  std::istringstream in(text);
  std::string line, item, target;
  while (std::getline(in, line)) {
    if (line.rfind("item ", 0) == 0) {
      item = line.substr(5, line.find(' ', 5) - 5);
      target.clear();
    } else if (line.rfind("  target:   ", 0) == 0) {
      target = line.substr(12, line.find(' ', 12) - 12);
      if (target == "none") out.insert({item, "", ""});
    } else if (line.rfind("  sample:   ", 0) == 0) {
      out.insert({item, target, line.substr(12)});
    }
  }
  return out;
}

class DryRunTest : public DryRunFolder {};

TEST_F(DryRunTest, LeavesEveryTableAndTheWorkingFolderAsTheyWere) {
  // Every kind of run: new numbers, the day-run counter, the manual prompt,
  // nothing to dispense, refused, unknown, a made-up request, and a node the
  // database does not know yet (its start inserts the node).
  struct Case {
    const char* what;
    const char* serial;
    const char* node;
    bool made;
  };
  const Case cases[] = {
      {"new numbers, one following", "1001", "DEMO", false},
      {"ranked and ordered", "1002", "DEMO", false},
      {"day-run counter advanced", "1004", "DEMO", false},
      {"manual prompt", "1006", "DEMO", false},
      {"nothing to dispense here", "1011", "DEMO", false},
      {"refused", "1013", "DEMO", false},
      {"no such barcode", "9999", "DEMO", false},
      {"made-up request", "RULE-1", "DEMO", true},
      {"node new to the database", "1001", "NEWNODE", false},
  };
  const std::string tables = Dump();
  const auto files = Files();
  ASSERT_NE(tables.find("[DispenseEquip]"), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedEnvironment node("LISDISPENSE_NODE_NAME", c.node);
    DryRunRequest request;
    request.serialNo = c.serial;
    request.at = kAt;
    if (c.made) {
      request.inlineRequest.emplace();
      request.inlineRequest->items = {"葡萄糖", "101"};
      request.inlineRequest->sickType = "急诊";
    }
    const DryRunResult result = DryRunDispense(request);
    ASSERT_TRUE(result.ran) << result.error;
    EXPECT_EQ(Dump(), tables);
    EXPECT_EQ(Files(), files);
  }
  // The runs did write while they ran: the counter and the result rows were
  // there inside the transaction, as the explanations show.
  DryRunRequest request;
  request.serialNo = "1004";
  request.at = kAt;
  const DryRunResult result = DryRunDispense(request);
  ASSERT_EQ(result.items.size(), 3u);
  EXPECT_EQ(result.items[0].sampleNo, "2403055-1");
  EXPECT_EQ(Rows("select TestTimes from DispenseEquip where DispenseTypeNo=1 and EquipNo=3"),
            std::vector<std::string>{"4"});
}

TEST_F(DryRunTest, PrintedPlacementIsWhatARealDispenseThenDoes) {
  // Each signed-in demo barcode in turn: the dry run, then the real dispense
  // through the export's operation at the same time, on the database the
  // earlier real dispenses left (numbers continue after theirs).
  testing::FixedClock clock(kAt);
  for (const char* serial :
       {"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008", "1009", "1010", "1011"}) {
    SCOPED_TRACE(serial);
    DryRunRequest request;
    request.serialNo = serial;
    request.at = kAt;
    const DryRunResult dry = DryRunDispense(request);
    ASSERT_TRUE(dry.ran) << dry.error;
    const std::string printed = host::ExplanationText(request, dry);
    const std::set<Placement> explained = PrintedPlacements(printed);

    OnLibraryLoad();
    ASSERT_EQ(InitializeLibrary(0), 1);
    const std::int32_t status = SampleDispenseEntry(serial);
    DestroyLibrary();
    OnLibraryUnload();
    EXPECT_EQ(status, dry.status) << printed;

    std::set<Placement> real;
    for (const std::string& row :
         Rows("select a.ItemNo || '|' || b.EquipNo || '|' || b.sampleno from DispenseItemResult a "
              "join DispenseEquipResult b on a.TempOrder = b.TempOrder where a.SerialNo = '" +
              std::string(serial) + "'")) {
      const std::size_t bar1 = row.find('|'), bar2 = row.find('|', bar1 + 1);
      real.insert(
          {row.substr(0, bar1), row.substr(bar1 + 1, bar2 - bar1 - 1), row.substr(bar2 + 1)});
    }
    // Items the real run left unplaced have no result row.
    std::set<Placement> explainedPlaced;
    for (const Placement& p : explained)
      if (!std::get<1>(p).empty()) explainedPlaced.insert(p);
    EXPECT_EQ(explainedPlaced, real) << printed;
    for (const Placement& p : explained) {
      if (!std::get<1>(p).empty()) continue;
      EXPECT_EQ(Rows("select ItemDispenseFlag from NRequestItem where SerialNo='" +
                     std::string(serial) + "' and ParItemNo=" + std::get<0>(p)),
                std::vector<std::string>{"NULL"});
    }

    // What the dry run said the laboratory write would save, the real one saved.
    for (const std::string& note : dry.notes) {
      const std::string lead = "the laboratory write would save sample ";
      if (note.rfind(lead, 0) != 0) continue;
      const std::string sample =
          note.substr(lead.size(), note.find(' ', lead.size()) - lead.size());
      EXPECT_EQ(Rows("select count(*) from RequestForm where SerialNo='" + std::string(serial) +
                     "' and SampleNo='" + sample + "'"),
                std::vector<std::string>{"1"})
          << note;
    }
  }
}

TEST_F(DryRunTest, ExplainsTheModeTheRuleAndWhyOthersLost) {
  // 1002: 电解质 has 生化B ranked 1 and 生化A ranked 2; 急诊生化仪 is for
  // emergency patients only. 1006: 血沉's item rule is for inpatients.
  struct Case {
    const char* serial;
    const char* item;
    std::vector<std::string> expected;  // lines the item's part must hold
  };
  const Case cases[] = {
      {"1002",
       "103",
       {"  target:   2 生化分析仪B",
        "  decided:  item order: the first ranked candidate (DispOrder 1)",
        "  number:   new number by rule \"B[](0001-9999)\"",
        "  lost:     1 生化分析仪A: DispOrder 2 ranks after 1",
        "  lost:     7 急诊生化仪: no candidate: its sick type filter \"急诊\" does not list "
        "\"门诊\""}},
      {"1003",
       "4",
       {"  target:   7 急诊生化仪",
        "  decided:  item rule: DispenseItem rule (DispenseOrder 2) sends the item to 急诊生化仪",
        "  lost:     1 生化分析仪A: an item rule decides before the candidates"}},
      {"1006",
       "19",
       {"  target:   none", "  decided:  not placed: no rule and no candidate took it",
        "  lost:     -3 手工-临检组: item rule (DispenseOrder 3) does not apply: its sick type "
        "filter \"住院\" does not list \"门诊\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    DryRunRequest request;
    request.serialNo = c.serial;
    request.at = kAt;
    const std::string text = host::ExplanationText(request, DryRunDispense(request));
    const std::size_t from = text.find("\nitem " + std::string(c.item) + " ");
    ASSERT_NE(from, std::string::npos) << text;
    const std::string part = text.substr(from, text.find("\n\n", from + 1) - from);
    for (const std::string& line : c.expected)
      EXPECT_NE(part.find("\n" + line), std::string::npos) << line << "\n" << part;
  }
  // What would have been asked is said, not shown.
  DryRunRequest request;
  request.serialNo = "1006";
  request.at = kAt;
  const DryRunResult result = DryRunDispense(request);
  ASSERT_FALSE(result.notes.empty());
  EXPECT_NE(result.notes.front().find("还有未分发的项目,请手动分发"), std::string::npos);
}

TEST_F(DryRunTest, TheClockOfTheRunIsTheGivenTime) {
  // The date in the number comes from the given clock, and the real clock
  // comes back after the run.
  struct Case {
    const char* at;
    const char* generalNumber;
  };
  for (const Case& c : {Case{"2024-03-05 09:00:00", "A202403050001"},
                        Case{"2025-11-30 14:10:00", "A202511300001"}}) {
    SCOPED_TRACE(c.at);
    DryRunRequest request;
    request.serialNo = "1001";
    request.at = DateTime::Parse(c.at);
    const DryRunResult result = DryRunDispense(request);
    ASSERT_FALSE(result.items.empty());
    EXPECT_EQ(result.at, c.at);
    EXPECT_EQ(result.items[0].sampleNo, c.generalNumber);
  }
  EXPECT_FALSE(DateTime::ClockSet());
}

}  // namespace
}  // namespace lis::test

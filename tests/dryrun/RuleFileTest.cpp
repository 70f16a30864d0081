// Rule test files: the demo's passes, an edited expectation fails saying
// why, a bad file is named by its line, and the sample-number patterns.

#include <gtest/gtest.h>

#include "host/DemoDatabase.h"
#include "host/RuleFile.h"
#include "tests/dryrun/DryRunFixture.h"

namespace lis::test {
namespace {

// CheckRuleFile is handed only a rule file, so the database its cases run against is the one named
// by the environment the fixture sets.
class RuleFileTest : public DryRunFolder {
 protected:
  // Writes `text` as a rule file and checks it; the output goes to `output`.
  int Check(const std::string& text, std::string& output) {
    // The name matters: the bad-file test looks for "rules.txt:" in front of the line number.
    const std::string file = *folder_ / "rules.txt";
    testing::WriteBytes(file, text);
    return host::CheckRuleFile(file, output);
  }
  std::string DemoRules() const { return testing::ReadBytes(*folder_ / host::kDemoRuleFile); }
};

// Replaces the first occurrence only. A missing `from` is reported with EXPECT, as ASSERT needs a
// function returning void; the text then comes back unchanged and the caller's own checks fail
// too.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(RuleFileTest, TheDemoRuleFilePassesAndLeavesTheDatabase) {
  const std::string before = Dump();
  std::string output;
  EXPECT_EQ(host::CheckRuleFile(*folder_ / host::kDemoRuleFile, output), 0) << output;
  EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
  // Status 0 without a FAIL would also fit a run that printed nothing, so the summary must be
  // there as well.
  EXPECT_NE(output.find("checks passed"), std::string::npos) << output;
  EXPECT_EQ(Dump(), before);
}

TEST_F(RuleFileTest, AnEditedExpectationFailsNamingItemExpectedActualAndRule) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    std::vector<std::string> said;
  };
  // Each edit spoils one expectation. The second also drops the sample number, leaving only the
  // target to compare; the third keeps the target and turns B0001 into B0002, so only the number
  // can differ.
  const Case cases[] = {
      {"another target",
       "expect: 肝功能 -> 生化分析仪A A20240305####",
       "expect: 肝功能 -> 生化分析仪B A20240305####",
       {"| FAIL | 9 |", "item 101 肝功能: expected target 生化分析仪B, actual 1 生化分析仪A",
        "decided by single candidate"}},
      {"a manual bench instead of an item rule",
       "expect: 乙肝表面抗原 -> 免疫分析仪 2403055-1",
       "expect: 乙肝表面抗原 -> 手工-免疫组",
       {"| FAIL | 27 |", "item 9 乙肝表面抗原: expected target 手工-免疫组, actual 3 免疫分析仪",
        "decided by item rule: DispenseItem rule (DispenseOrder 1)"}},
      {"another sample number",
       "expect: 电解质 -> 生化分析仪B B0001",
       "expect: 电解质 -> 生化分析仪B B0002",
       {"| FAIL | 15 |", "item 103 电解质: expected a sample number like B0002, actual B0001",
        "rule \"B[](0001-9999)\""}},
      {"an item that is placed, expected unplaced",
       "expect: 尿常规 -> 尿液分析仪 U2403001",
       "expect: 尿常规 -> none",
       {"| FAIL | 46 |", "expected target none, actual 5 尿液分析仪"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    // The demo file is read again for each case, so the edits do not add up: the second case has
    // one wrong line, not two.
    EXPECT_EQ(Check(Replaced(DemoRules(), c.from, c.to), output), 1) << output;
    for (const std::string& s : c.said)
      EXPECT_NE(output.find(s), std::string::npos) << s << "\n" << output;
    // 19 is the number of checks in the demo rule file, so adding or removing one there means
    // changing it here.
    EXPECT_NE(output.find("1 of 19 checks failed"), std::string::npos) << output;
  }
}

TEST_F(RuleFileTest, ABadFileIsNamedByItsLine) {
  // Mistakes found on reading (exit 2, nothing run) and those only the
  // database can tell (exit 1, the case fails).
  struct Case {
    const char* what;
    const char* text;
    int status;
    // Starts with the line number, counted from 1 with blank and comment lines included: in the
    // first case the blank line is 3 and the bad expectation 4.
    const char* said;  // after "<file>:"
  };
  // A mistake is reported at the line that holds it, so barcode 8888 gives 2, not the
  // expectation's 3. A case without a specimen has no such line and is reported at its "case"
  // line, 1.
  const Case cases[] = {
      {"unknown item in an expectation",
       "case a\nbarcode: 1001\n\nexpect: 不存在的项目 -> 生化分析仪A\n", 1,
       "4: unknown item \"不存在的项目\""},
      {"unknown item in a made-up request",
       "case a\n# items by name\nitems: 肝功能, ALT2\nexpect: 101 -> 1\n", 1,
       "3: unknown item \"ALT2\""},
      {"unknown target", "case a\nbarcode: 1001\nexpect: 101 -> 不存在的仪器\n", 1,
       "3: unknown target \"不存在的仪器\""},
      {"a barcode that does not exist", "case a\nbarcode: 8888\nexpect: 101 -> 1\n", 1,
       "2: no request with the barcode 8888"},
      {"an hour out of range", "case a\nbarcode: 1001\nat: 2024-03-05 25:00:00\nexpect: 101 -> 1\n",
       2, "3: \"2024-03-05 25:00:00\" is not a time \"yyyy-mm-dd hh:nn:ss\""},
      {"a time of the wrong shape",
       "case a\nitems: 101\nsign-in: 2024-3-5 8:30\nexpect: 101 -> 1\n", 2,
       "3: \"2024-3-5 8:30\" is not a time"},
      {"unknown key", "case a\nbarcod: 1001\nexpect: 101 -> 1\n", 2, "2: unknown key \"barcod\""},
      {"an expectation without its arrow", "case a\nbarcode: 1001\nexpect: 101 生化分析仪A\n", 2,
       "3: an expectation is \"ITEM -> TARGET [SAMPLE-NUMBER PATTERN]\""},
      {"a line before the first case", "barcode: 1001\ncase a\nbarcode: 1001\nexpect: 101 -> 1\n",
       2, "1: \"barcode: 1001\" stands before the first \"case\" line"},
      {"a case with no specimen", "case a\n\nexpect: 101 -> 1\n", 2,
       "1: case \"a\" has no barcode and no items"},
      {"a status that is no number", "case a\nbarcode: 1011\nstatus: minus one\n", 2,
       "3: \"minus one\" is no status number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    EXPECT_EQ(Check(c.text, output), c.status) << output;
    EXPECT_NE(output.find("rules.txt:" + std::string(c.said)), std::string::npos) << output;
  }
}

// Needs no fixture, as matching works on the two strings alone.
TEST(RuleFilePattern, SampleNumbers) {
  struct Case {
    const char* pattern;
    const char* sampleNo;
    bool matches;
  };
  // The whole number must match, so B0001 refuses B00010. # takes exactly one digit: in J#-#
  // against J12-1 it takes the 1, and the dash then meets the 2. * takes a run of characters, even
  // an empty one, and must not settle for the first fit: *1 matches W11 only if * takes W1. ?
  // needs a character to be there, so W? refuses W.
  const Case cases[] = {
      {"A20240305####", "A202403050001", true},
      {"A20240305####", "A20240305001", false},
      {"A20240305####", "A2024030500x1", false},
      {"J#-#", "J1-1", true},
      {"J#-#", "J12-1", false},
      {"J*-1", "J12-1", true},
      {"X*", "X", true},
      {"*1", "W11", true},
      {"W?", "W1", true},
      {"W?", "W", false},
      {"B0001", "B0001", true},
      {"B0001", "B00010", false},
      {"*", "", true},
      {"#", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::SampleNoMatches(c.pattern, c.sampleNo), c.matches)
        << c.pattern << " / " << c.sampleNo;
}

}  // namespace
}  // namespace lis::test

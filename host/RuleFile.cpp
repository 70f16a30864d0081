/*
 * Turns rule test text into cases, runs them as dry runs and renders the comparison as a table
 * with an exit status. CheckRuleFile drives the path: it reads the bytes, has ParseRuleFile build
 * the cases, passes them to CheckRuleCases and prints the rows through RuleTable. A parse error
 * ends the work before a dry run starts. Problems that show only during a run travel as failed
 * rows with empty expected and actual texts, which is how CheckRuleFile tells them from failed
 * expectations. Expectations and the names the dry run resolves are paired by index, so their
 * order must stay the same.
 */
#include "host/RuleFile.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "platform/Files.h"
#include "platform/Text.h"

namespace lis::host {
namespace {

// Compared with targets after Lower, so this text has to stay in lower case.
constexpr const char* kNotPlaced = "none";

// Cuts blanks and control characters, the '\r' of a CRLF line included. Without the unsigned cast,
// UTF-8 bytes from 0x80 up could count as negative and be cut off as blanks.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::optional<DateTime> ParseTime(const std::string& text) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    // A digit must stand exactly where the shape has 'd', and the other characters must equal the
    // shape. "2024/03/05 07:40:00" has the right length but fails at index 4, where the shape has
    // '-'. DateTime::Parse sees only texts of this fixed form.
    if ((kShape[i] == 'd') != digit || (!digit && text[i] != kShape[i])) return std::nullopt;
  }
  return DateTime::Parse(text);
}

namespace {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string part;
  // The index runs one past the last character so that the end of the text closes the last part as
  // a comma does. Empty parts are dropped: "101, ,102," gives "101" and "102".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      if (std::string t = Trim(part); !t.empty()) out.push_back(t);
      part.clear();
    } else {
      part += text[i];
    }
  }
  return out;
}

// A target as the result names it: "1 生化分析仪A"; "none" when not placed.
std::string ActualTarget(const DryRunItem& item) {
  return item.equipNo.empty() ? std::string(kNotPlaced) : item.equipNo + " " + item.target;
}

}  // namespace

std::vector<RuleCase> ParseRuleFile(const std::string& text, std::vector<RuleFileError>& errors) {
  std::vector<RuleCase> cases;
  int lineNo = 0;
  std::size_t from = 0;
  // Captures lineNo by reference, so a message carries the line that is current when fail is
  // called. The closing loop over the cases relies on this.
  auto fail = [&](const std::string& message) { errors.push_back({lineNo, message}); };
  // With "<=" a text that ends in a newline yields one more, empty line, which is skipped; from
  // then passes the size and the loop ends.
  while (from <= text.size()) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    from = to + 1;
    ++lineNo;
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a BOM
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Five characters are compared so that the word must end after "case": "cases: 1" is not taken
    // for a case line but goes on as an unknown key. A bare "case" has only four characters and
    // matches the first comparison.
    if (Lower(t.substr(0, 5)) == "case" || Lower(t.substr(0, 5)) == "case ") {
      RuleCase c;
      c.line = lineNo;
      c.name = Trim(t.substr(4));
      if (c.name.empty()) fail("a case needs a name: \"case NAME\"");
      // A case without a name is kept as well, so that the keys below it do not land in the case
      // before it.
      cases.push_back(std::move(c));
      continue;
    }
    // Only the first colon divides, so "at: 2024-03-05 09:00:00" keeps the colons of its time in
    // the value.
    const std::size_t colon = t.find(':');
    if (colon == std::string::npos) {
      fail("\"" + t + "\" is neither \"case NAME\" nor \"key: value\"");
      continue;
    }
    if (cases.empty()) {
      fail("\"" + t + "\" stands before the first \"case\" line");
      continue;
    }
    RuleCase& c = cases.back();
    const std::string key = Lower(Trim(t.substr(0, colon)));
    const std::string value = Trim(t.substr(colon + 1));
    // The first key that describes a made-up request creates it. A lone "sick type" therefore
    // turns the case into a made-up one, and the closing loop then asks for "items".
    auto inlineRequest = [&]() -> DryRunInlineRequest& {
      if (!c.inlineRequest) c.inlineRequest.emplace();
      return *c.inlineRequest;
    };
    if (key == "barcode") {
      if (value.empty()) fail("the barcode is empty");
      c.barcode = value;
      c.barcodeLine = lineNo;
    } else if (key == "items") {
      inlineRequest().items = SplitList(value);
      // Set even when the list turns out empty: the closing loop reads 0 as "no items line" and
      // would otherwise report the same problem twice.
      c.itemsLine = lineNo;
      if (inlineRequest().items.empty()) fail("\"items\" lists no item");
    } else if (key == "sick type") {
      inlineRequest().sickType = value;
    } else if (key == "test type") {
      inlineRequest().testType = value;
    } else if (key == "sample type") {
      inlineRequest().sampleType = value;
    } else if (key == "sampling group") {
      inlineRequest().samplingGroup = value;
    } else if (key == "sign-in" || key == "at") {
      const std::optional<DateTime> time = ParseTime(value);
      if (!time) {
        fail("\"" + value + "\" is not a time \"yyyy-mm-dd hh:nn:ss\"");
        continue;
      }
      if (key == "at")
        c.at = time;
      else
        inlineRequest().signInTime = time;
    } else if (key == "status") {
      int status = 0;
      try {
        std::size_t used = 0;
        status = std::stoi(value, &used);
        // stoi stops quietly at the first character it cannot use: for "1x" it returns 1 with used
        // = 1, while the value has 2 characters. The throw sends this down the same path as a text
        // without a number or one out of range.
        if (used != value.size()) throw std::invalid_argument(value);
      } catch (const std::exception&) {
        fail("\"" + value + "\" is no status number");
        continue;
      }
      c.status = status;
    } else if (key == "expect") {
      const std::size_t arrow = value.find("->");
      if (arrow == std::string::npos) {
        fail("an expectation is \"ITEM -> TARGET [SAMPLE-NUMBER PATTERN]\"");
        continue;
      }
      RuleExpectation e;
      e.line = lineNo;
      e.item = Trim(value.substr(0, arrow));
      std::string rest = Trim(value.substr(arrow + 2));
      // The pattern is the last word when there are two or more; target
      // names have no blanks.
      const std::size_t blank = rest.find_last_of(" \t");
      // For "B A2024####" the cut at the last blank leaves target "B" and pattern "A2024####"; a
      // single word is all target.
      if (blank != std::string::npos) {
        e.pattern = Trim(rest.substr(blank + 1));
        rest = Trim(rest.substr(0, blank));
      }
      e.target = rest;
      if (e.item.empty() || e.target.empty()) {
        fail("an expectation is \"ITEM -> TARGET [SAMPLE-NUMBER PATTERN]\"");
        continue;
      }
      c.expects.push_back(std::move(e));
    } else {
      fail("unknown key \"" + key + "\"");
    }
  }
  // These checks need the whole case, since its keys may come in any order.
  for (RuleCase& c : cases) {
    lineNo = c.line;
    if (c.barcode.empty() && !c.inlineRequest)
      fail("case \"" + c.name + "\" has no barcode and no items");
    if (c.inlineRequest && c.inlineRequest->items.empty() && c.itemsLine == 0)
      fail("case \"" + c.name + "\" describes a request without \"items\"");
    if (c.expects.empty() && !c.status) fail("case \"" + c.name + "\" expects nothing");
    if (c.barcode.empty() && c.inlineRequest) c.barcode = "RULE-" + std::to_string(c.line);
  }
  return cases;
}

bool SampleNoMatches(const std::string& pattern, const std::string& sampleNo) {
  // The callback compares one pattern character with one character of the sample number, so "A##"
  // fits "A07" but not "A7". A '#' in the pattern stands for a digit and cannot demand a literal
  // '#'.
  return text::WildcardMatch(pattern, sampleNo, [](char p, char s) {
    if (p == '?') return true;
    if (p == '#') return std::isdigit(static_cast<unsigned char>(s)) != 0;
    return p == s;
  });
}

std::vector<RuleCheckRow> CheckRuleCases(const std::vector<RuleCase>& cases) {
  std::vector<RuleCheckRow> rows;
  for (const RuleCase& c : cases) {
    DryRunRequest request;
    request.serialNo = c.barcode;
    request.inlineRequest = c.inlineRequest;
    request.at = c.at;
    for (const RuleExpectation& e : c.expects) {
      request.itemsToResolve.push_back(e.item);
      // "none" is passed as an empty name instead of being left out, so that index i means the
      // same expectation in both lists and in the results.
      request.targetsToResolve.push_back(Lower(e.target) == kNotPlaced ? std::string() : e.target);
    }
    const DryRunResult result = DryRunDispense(request);
    auto error = [&](int line, const std::string& item, const std::string& why) {
      rows.push_back({false, line, c.name, item, "", "", why});
    };
    if (!result.ran) {
      // A bad item is reported at the "items" line when the case has one, other failures at the
      // "case" line.
      const bool aboutItem = result.badItem >= 0 && c.itemsLine > 0;
      error(aboutItem ? c.itemsLine : c.line, "", result.error);
      continue;
    }
    // Tested before the status comparison, so an unknown database barcode is reported as such even
    // when the case names a status.
    if (!c.inlineRequest && result.status == 1) {
      error(c.barcodeLine, "", "no request with the barcode " + c.barcode);
      continue;
    }
    // Goes through all expectations before giving up, so one run names each unknown item and
    // target of the case. The comparison below is then skipped, as it needs the resolved names.
    bool bad = false;
    for (std::size_t i = 0; i < c.expects.size(); ++i) {
      const RuleExpectation& e = c.expects[i];
      if (result.resolvedItems[i].empty()) {
        error(e.line, e.item, "unknown item \"" + e.item + "\"");
        bad = true;
      }
      if (Lower(e.target) != kNotPlaced && result.resolvedTargets[i].empty()) {
        error(e.line, e.item, "unknown target \"" + e.target + "\"");
        bad = true;
      }
    }
    if (bad) continue;
    const std::string statusText =
        std::to_string(result.status) + " (" + result.statusMeaning + ")";
    // A named status adds a row of its own, and the item checks follow whether it matched or not.
    // Without one, any status but 0 and -1 ends the case here.
    if (c.status) {
      const bool ok = *c.status == result.status;
      rows.push_back({ok, c.line, c.name, "", "status " + std::to_string(*c.status),
                      "status " + statusText,
                      ok ? "the run ends as expected" : "the run ends with another status"});
    } else if (result.status != 0 && result.status != -1) {
      error(c.line, "", "the run ends with status " + statusText);
      continue;
    }
    for (std::size_t i = 0; i < c.expects.size(); ++i) {
      const RuleExpectation& e = c.expects[i];
      const std::string& itemNo = result.resolvedItems[i];
      const auto it = std::find_if(result.items.begin(), result.items.end(),
                                   [&](const DryRunItem& item) { return item.itemNo == itemNo; });
      const std::string expected = e.target + (e.pattern.empty() ? "" : " " + e.pattern);
      if (it == result.items.end()) {
        rows.push_back({false, e.line, c.name, e.item, expected, "-",
                        "item " + itemNo + " is not among the items this node dispenses"});
        continue;
      }
      const DryRunItem& item = *it;
      const std::string label = "item " + item.itemNo + " " + item.itemName;
      const std::string actual =
          ActualTarget(item) + (item.sampleNo.empty() ? "" : " " + item.sampleNo);
      // An item that is not placed has an empty equipNo, so "none" passes when its resolved target
      // is empty too.
      const bool targetOk = result.resolvedTargets[i] == item.equipNo;
      const bool numberOk = e.pattern.empty() || SampleNoMatches(e.pattern, item.sampleNo);
      std::string reason;
      if (!targetOk)
        reason = label + ": expected target " + e.target + ", actual " + ActualTarget(item) +
                 "; decided by " + item.mode;
      else if (!numberOk)
        reason = label + ": expected a sample number like " + e.pattern + ", actual " +
                 item.sampleNo + "; " + item.numbering;
      else
        reason = item.mode;
      rows.push_back({targetOk && numberOk, e.line, c.name, label, expected, actual, reason});
    }
  }
  return rows;
}

std::string RuleTable(const std::vector<RuleCheckRow>& rows) {
  std::string out =
      "| result | line | case | item | expected | actual | reason |\n"
      "|---|---|---|---|---|---|---|\n";
  int failed = 0;
  for (const RuleCheckRow& r : rows) {
    if (!r.pass) ++failed;
    out += fmt::format("| {} | {} | {} | {} | {} | {} | {} |\n", r.pass ? "pass" : "FAIL", r.line,
                       r.caseName, r.item, r.expected, r.actual, r.reason);
  }
  out += failed == 0 ? fmt::format("\nall {} checks passed\n", rows.size())
                     : fmt::format("\n{} of {} checks failed\n", failed, rows.size());
  return out;
}

int CheckRuleFile(const std::string& path, std::string& output) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) {
    output = fmt::format("{}: cannot be read\n", path);
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<RuleFileError> errors;
  const std::vector<RuleCase> cases = ParseRuleFile(text, errors);
  // Without this error a file of comments alone would give no rows, and all_of over no rows would
  // report success.
  if (cases.empty() && errors.empty()) errors.push_back({1, "the file holds no case"});
  if (!errors.empty()) {
    output.clear();
    for (const RuleFileError& e : errors)
      output += fmt::format("{}:{}: {}\n", path, e.line, e.message);
    return 2;
  }
  const std::vector<RuleCheckRow> rows = CheckRuleCases(cases);
  output.clear();
  // Errors found while running (an item, target or barcode the database does
  // not know) are named with their line as the parse errors are.
  for (const RuleCheckRow& r : rows)
    if (!r.pass && r.expected.empty() && r.actual.empty())
      output += fmt::format("{}:{}: {}\n", path, r.line, r.reason);
  // Rows already listed above as errors appear in the table again and count as failed in its
  // summary.
  output += RuleTable(rows);
  return std::all_of(rows.begin(), rows.end(), [](const RuleCheckRow& r) { return r.pass; }) ? 0
                                                                                             : 1;
}

}  // namespace lis::host

/*
 * Turns the dispense trace and the demo database into the lines printed per specimen.
 * ModesFromTrace builds a map from barcode and item number to mode name, and DispensedItems looks
 * up each database row in it. The database decides whether an item was placed; the trace only
 * supplies the mode, so a missing entry changes a label and nothing else.
 */
#include "host/DemoReport.h"

#include <fmt/core.h>

#include <sstream>
#include <vector>

#include "host/DemoDatabase.h"

namespace lis::host {
namespace {

// The timing line that closes each mode, and the name the demo prints.
constexpr std::pair<const char*, const char*> kModeEnds[] = {
    {"项目优先分发时间", "item rule"},
    {"样本单一分发时间", "single candidate"},
    {"样本跟随分发时间", "follow"},
    {"样本项目次序分发时间", "item order"},
    {"样本仪器次序分发时间", "instrument order"},
    {"样本手工分发时间", "manual"},
};

// No `from` gives an empty text. An empty `to`, or one that does not occur after `from`, gives the
// rest of the line.
std::string Between(const std::string& line, const std::string& from, const std::string& to) {
  const auto a = line.find(from);
  if (a == std::string::npos) return {};
  const auto start = a + from.size();
  const auto b = to.empty() ? line.size() : line.find(to, start);
  return line.substr(start, b == std::string::npos ? std::string::npos : b - start);
}

// Doubles inner quotes, so a'b becomes 'a''b' and the literal does not end early.
std::string Quoted(const std::string& serialNo) {
  std::string out = "'";
  for (char c : serialNo) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::map<std::pair<std::string, std::string>, std::string> ModesFromTrace(
    const std::string& trace) {
  std::map<std::pair<std::string, std::string>, std::string> modes;
  std::vector<std::pair<std::string, std::string>> pending;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string serial = Between(line, "样本编号：", ";");
    const std::string item = Between(line, "项目编号：", ";");
    if (!serial.empty() && !item.empty()) {
      pending.emplace_back(serial, item);
      continue;
    }
    for (const auto& [marker, name] : kModeEnds) {
      if (line.find(marker) == std::string::npos) continue;
      for (const auto& key : pending) modes[key] = name;
      // Emptied so that the next timing line names only items traced after this one. Items still
      // pending when the trace ends get no mode.
      pending.clear();
    }
  }
  return modes;
}

std::string DispensedItems(
    const std::string& databasePath, const std::string& serialNo,
    const std::map<std::pair<std::string, std::string>, std::string>& modes) {
  // A negative EquipNo stands for a bench: -3 joins section 3 of PGroup. The left joins keep items
  // without a dispense result, whose target comes back as an empty text.
  const auto rows = QueryRows(
      databasePath,
      "select i.ParItemNo, coalesce(t.CName, i.ParItemNo), i.ItemDispenseFlag, "
      "coalesce(case when r.EquipNo > 0 then q.CName else '手工-' || g.CName end, ''), "
      "coalesce(r.sampleno, '') "
      "from NRequestItem i left join TestItem t on t.ItemNo = i.ParItemNo "
      "left join DispenseItemResult d on d.SerialNo = i.SerialNo and d.ItemNo = i.ParItemNo "
      "left join DispenseEquipResult r on r.TempOrder = d.TempOrder "
      "left join Equipment q on q.EquipNo = r.EquipNo "
      "left join PGroup g on g.SectionNo = -r.EquipNo "
      "where i.SerialNo = " +
          Quoted(serialNo) + " order by i.ParItemNo");
  std::string out;
  for (const auto& r : rows) {
    if (r[3].empty()) {
      out += fmt::format("    {:<12} not dispensed\n", r[1]);
      continue;
    }
    const auto mode = modes.find({serialNo, r[0]});
    out += fmt::format("    {:<12} -> {:<14} sample {:<16} ({})\n", r[1], r[3], r[4],
                       mode == modes.end() ? "earlier run" : mode->second);
  }
  return out;
}

}  // namespace lis::host

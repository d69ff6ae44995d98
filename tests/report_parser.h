// Splits a report on standard error into its lines and checks the listing's layout.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct Report {
  std::vector<std::string> system_lines;
  std::string condition;
  std::string header;
  std::vector<std::string> named;  // "routine line source" of the named rows, innermost first
  std::size_t rows = 0;
  // The "Unknown" rows above the first named one: the reporting code and the record layer.
  std::size_t unknown_above_named = 0;
  bool well_formed = true;
};

// Splits a report into its parts and checks every row's layout.
inline Report parse_report(const std::string& err) {
  Report report;
  std::istringstream lines(err);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  std::size_t at = 0;
  while (at < all.size() && all[at].find(" (") == std::string::npos) {
    report.system_lines.push_back(all[at++]);
  }
  if (at < all.size()) report.condition = all[at++];
  if (at < all.size()) report.header = all[at++];
  static const std::regex row(
      R"(^([^ ].{16}|                 )  ([0-9A-F]{8})  (.{17})  (.{10})  (.+)$)");
  for (; at < all.size(); ++at) {
    std::smatch parts;
    if (!std::regex_match(all[at], parts, row)) {
      report.well_formed = false;
      continue;
    }
    ++report.rows;
    std::string routine = parts[3].str();
    routine.erase(routine.find_last_not_of(' ') + 1);
    const std::string line_column = parts[4].str();
    if (routine == "Unknown") {
      if (line_column != "   Unknown" || parts[5].str() != "Unknown") report.well_formed = false;
      if (report.named.empty()) ++report.unknown_above_named;
      continue;
    }
    report.named.push_back(routine + " " + std::to_string(std::stoi(line_column)) + " " +
                           parts[5].str());
  }
  return report;
}

}  // namespace testing_support

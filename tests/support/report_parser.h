// Splits a report on standard error into its lines and checks the listing's layout.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// One row of a listing, its columns with their padding taken off.
struct ListingRow {
  std::string image;
  std::string pc;
  std::string routine;
  std::string line;
  std::string source;
};

struct Report {
  std::vector<std::string> system_lines;
  std::string condition;
  std::string header;
  std::vector<std::string> named;  // "routine line source" of the named rows, innermost first
  std::size_t rows = 0;
  std::vector<ListingRow> listing;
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
    std::string image = parts[1].str();
    image.erase(image.find_last_not_of(' ') + 1);
    report.listing.push_back(ListingRow{image, parts[2].str(), routine,
                                        line_column.substr(line_column.find_first_not_of(' ')),
                                        parts[5].str()});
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

// A listing without named rows, as every end but a failure's shows (an event's, a sync's alone):
// each row an image of the process and its offset, "Unknown" in every other column, and the
// innermost rows, the reporting code's, in the tool's own image.
inline void expect_images_only(const Report& report, const std::string& tool_image) {
  ASSERT_FALSE(report.listing.empty());
  EXPECT_EQ(report.listing.front().image.substr(0, tool_image.size()), tool_image);
  for (const ListingRow& row : report.listing) {
    SCOPED_TRACE(row.image + " " + row.pc);
    EXPECT_FALSE(row.image.empty());
    EXPECT_EQ(row.routine, "Unknown");
    EXPECT_EQ(row.line, "Unknown");
    EXPECT_EQ(row.source, "Unknown");
  }
}

// A failure's listing: the rows above the first named one, the reporting code's and the record
// layer's, are at least two, each in the tool's own image with "Unknown" in its other columns; the
// named rows are the frame run's source file.
inline void expect_rows_above_the_run(const Report& report, const std::string& tool_image) {
  EXPECT_GE(report.unknown_above_named, 2u);
  for (const ListingRow& row : report.listing) {
    if (row.routine != "Unknown") {
      EXPECT_EQ(row.source, "frame_run.cpp");
      break;
    }
    SCOPED_TRACE(row.image + " " + row.pc);
    EXPECT_EQ(row.image.substr(0, tool_image.size()), tool_image);
    EXPECT_EQ(row.line, "Unknown");
    EXPECT_EQ(row.source, "Unknown");
  }
}

}  // namespace testing_support

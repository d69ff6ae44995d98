// The fixture of the scenarios that every runner runs, and the table form of a run that ends in
// a report, which the platforms' own tables share.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialogue.h"
#include "listing.h"
#include "report_parser.h"
#include "run_tool.h"
#include "runner.h"
#include "scratch_dir.h"

namespace testing_support {

// The files of a directory after a run: their bytes, or none for a file that must be gone.
using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Gives the directory and its entries their permissions back, so that they can be read and
// removed; symbolic links are left as they are.
inline void give_permissions_back(const std::string& directory) {
  namespace fs = std::filesystem;
  chmod(directory.c_str(), 0777);
  for (const auto& entry : fs::directory_iterator(directory)) {
    if (!entry.is_symlink()) chmod(entry.path().c_str(), 0777);
  }
}

// Empties the directory.
inline void clear_directory(const std::string& directory) {
  give_permissions_back(directory);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::filesystem::remove_all(entry.path());
  }
}

// The names in the directory, sorted.
inline std::vector<std::string> names_in(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each file as the row says, in the directory (the current one, where the names are relative).
inline void expect_files(const Files& files) {
  for (const auto& [file, bytes] : files) {
    if (bytes) {
      EXPECT_EQ(read_file(file), *bytes) << file;
    } else {
      EXPECT_FALSE(exists(file)) << file;
    }
  }
}

inline void add_frame(int index, const std::string& scene, const std::string& labels) {
  write_file(frame_name(index, ".pov"), scene);
  write_file(frame_name(index, "_TXT.pov"), labels);
  chmod(frame_name(index, ".pov").c_str(), 0666);
  chmod(frame_name(index, "_TXT.pov").c_str(), 0666);
}

// A run over frame files that ends in a report.
struct FailureRow {
  std::string name;
  std::function<void()> make;  // the files, in the current directory
  ToolOptions options;
  std::optional<std::string> out;  // standard output, where the row pins it
  std::vector<std::string> system_lines;
  std::string condition;
  std::vector<std::string> named;  // the listing's named rows
  int status;
  Files files_after;
};

// Runs each row in directory (the current one), emptied first: its report whole, its status, its
// files.
inline void expect_failures(const Runner& runner, const std::string& directory,
                            const std::vector<FailureRow>& rows) {
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    clear_directory(directory);
    row.make();
    const ToolResult result = run_tool(directory, runner.enter(), row.options);
    if (row.out) {
      EXPECT_EQ(result.out, *row.out);
    }
    const std::string err = runner.lines(result.err);
    const Report report = parse_report(err);
    EXPECT_EQ(report.system_lines, row.system_lines) << err;
    EXPECT_EQ(report.condition, row.condition);
    EXPECT_EQ(report.header, kListingHeader);
    EXPECT_TRUE(report.well_formed) << err;
    // Rows of the reporting code and the record layer above the run's, in the build users get.
    {
      SCOPED_TRACE(err);
      expect_rows_above_the_run(report, "framelabels");
    }
    EXPECT_EQ(report.named, row.named) << err;
    EXPECT_EQ(result.status, row.status);
    give_permissions_back(directory);
    expect_files(row.files_after);
  }
}

// The scenarios' fixture: a scratch directory that the test is in, and the runner.
class ToolTest : public ::testing::TestWithParam<const Runner*> {
 protected:
  ToolTest() { chmod(dir.path().c_str(), 0777); }

  const Runner& runner() const { return *GetParam(); }
  // A file of the scratch directory as the tool names it.
  std::string path(const std::string& name) const {
    return runner().path(dir.path() + "/" + name);
  }
  ToolOptions options() const { return runner().options(); }
  ToolResult run(const std::string& input) const { return run(input, options()); }
  ToolResult run(const std::string& input, const ToolOptions& options) const {
    return run_tool(dir.path(), input, options);
  }
  Report report_of(const ToolResult& result) const {
    return parse_report(runner().lines(result.err));
  }

  ScratchDir dir;
};

}  // namespace testing_support

// framelabels-from.exe under wine in what only Windows has: its place in the zip with its PDB
// beside it (its version resource is checked with framelabels.exe's).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tool_test.h"
#include "wine_runner.h"

namespace {

using testing_support::exists;
using testing_support::lines_of;
using testing_support::named_at;
using testing_support::parse_report;
using testing_support::Report;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::under_wine;
using testing_support::windows_build;
using testing_support::windows_path;
using testing_support::write_file;

class CompanionExe : public ::testing::Test {
 protected:
  CompanionExe() { chmod(dir.path().c_str(), 0777); }

  testing_support::ScratchDir dir;
};

// The zip holds the companion and its PDB; unpacked, it names its routines from the PDB beside
// it, in rows of its own image.
TEST_F(CompanionExe, TheZipHoldsItWithItsPdb) {
  const std::string zip = windows_build() + "/framelabels-" FRAMELABELS_VERSION "-win64.zip";
  std::filesystem::create_directory("unpacked");
  ASSERT_EQ(std::system(("cd unpacked && cmake -E tar xf '" + zip + "'").c_str()), 0);
  EXPECT_TRUE(exists("unpacked/framelabels-from.exe"));
  EXPECT_TRUE(exists("unpacked/framelabels-from.pdb"));
  write_file("FRAME0003.pov", "merged\r\n");
  ToolOptions options = under_wine({}, dir.path() + "/unpacked/framelabels-from.exe");
  options.arguments = {"3"};
  const ToolResult result = testing_support::run_tool(dir.path(), "\r\n", options);
  const std::string err = lines_of(result.err);
  const Report report = parse_report(err);
  EXPECT_EQ(report.condition, "framelabels: severe (29): file not found, unit 11, file " +
                                  windows_path(dir.path() + "/FRAME0003_TXT.pov"));
  EXPECT_EQ(report.named, named_at("open_for_reading(kLabelUnit")) << err;
  // The image column is 17 characters wide: the exe's name is cut there.
  EXPECT_NE(err.find("\nframelabels-from.  "), std::string::npos) << err;
  EXPECT_EQ(result.status, 29);
}

}  // namespace

// The rules for a file name taken from a line: what trimming keeps, the names the system never
// sees, and the full and system paths a name resolves to.
#include <filesystem>
#include <string>

#include "record_fixture.h"

namespace {

using failures::Condition;
using testing_support::Call;
using testing_support::expect_failure;

record_files::FixedLine line_of(const std::string& text) {
  record_files::FixedLine line;
  line.assign(text);
  return line;
}

TEST(FileName, TrimmingDropsLeadingBlanksAndTrailingBlanksAndNuls) {
  struct Case {
    std::string name;
    std::string trimmed;
  } cases[] = {
      {"  a.pov   ", "a.pov"},
      {std::string("a.pov\0\0 \0", 9), "a.pov"},
      {"a b.pov ", "a b.pov"},                           // blanks inside stay
      {"\ta.pov\t", "\ta.pov\t"},                         // only blanks are blanks
      {std::string("\0a.pov", 6), std::string("\0a.pov", 6)},  // a leading NUL stays
      {"", ""},
      {"   ", ""},
      {" " + std::string(199, 'n'), std::string(199, 'n')},
      {std::string(250, 'n'), std::string(200, 'n')},  // the line holds 200 columns
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(record_files::trimmed_name(line_of(row.name)), row.trimmed);
  }
}

class FileNameTest : public testing_support::RecordTest {};

// Refused before the system is asked, even where a file of that name exists: a NUL would cut the
// path short, and "*" and "?" never stand for other files.
TEST_F(FileNameTest, MalformedNamesRaise43WithoutAnOpening) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"FRAME****.pov", path("FRAME****.pov")},
      {"FRAME000?.pov", path("FRAME000?.pov")},
#if defined(_WIN32)
      // Windows names end at a NUL: such a name has no full path and is reported as given.
      {std::string("a\0b", 3), std::string("a\0b", 3)},
#else
      {std::string("a\0b", 3), path(std::string("a\0b", 3))},
#endif
  };
#if !defined(_WIN32)
  // Names Windows itself refuses.
  testing_support::write_file("FRAME****.pov", "");
  testing_support::write_file("FRAME000?.pov", "");
#endif
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(record_files::is_malformed(record_files::trimmed_name(name(row.name))));
    expect_failure([&] { record_files::open_for_reading(11, name(row.name)); },
                   Condition::FileNameError, 11, row.shown);
    expect_failure([&] { record_files::open_for_appending(10, name(row.name)); },
                   Condition::FileNameError, 10, row.shown);
  }
  EXPECT_EQ(calls.count(Call::Open), 0);
  EXPECT_TRUE(record_files::connected_units().all().empty());
  for (const char* fine : {"FRAME0001.pov", "a b.pov", "\ta.pov"}) {
    EXPECT_FALSE(record_files::is_malformed(fine)) << fine;
  }
}

#if !defined(_WIN32)
// Paths with '/' and symbolic links; the Windows seam has tests of its own.
TEST_F(FileNameTest, FullAndSystemPathsAreLexical) {
  // Deep enough that a name of at most 200 columns can make a full path of 260.
  const std::string deep = std::string(90, 'd') + "/" + std::string(90, 'e');
  std::filesystem::create_directories(deep);
  std::filesystem::current_path(deep);
  const std::string cwd = scratch.path() + "/" + deep;
  const std::string parent = scratch.path() + "/" + std::string(90, 'd');
  const std::string long_name = std::string(259 - cwd.size(), 'n');  // full path of 260
  struct Case {
    std::string name;
    std::string full;
    std::string system;  // relative to the working directory, as the system is given it
  } cases[] = {
      {"  a.pov   ", cwd + "/a.pov", "a.pov"},
      {std::string("a.pov\0\0 \0", 9), cwd + "/a.pov", "a.pov"},
      {"./a.pov", cwd + "/a.pov", "a.pov"},
      {"link/../a.pov", cwd + "/a.pov", "a.pov"},
      {"../a.pov", parent + "/a.pov", "../a.pov"},
      {"/x/./y//../z", "/x/z", "/x/z"},
      {"/..", "/", "/"},
      {long_name, cwd + "/" + long_name, long_name},
      // A full path of 261 is none: the name is shown, and given to the system, as it is.
      {long_name + "m", long_name + "m", long_name + "m"},
      {"sub/../" + long_name + "m", "sub/../" + long_name + "m", "sub/../" + long_name + "m"},
      {"../" + long_name + "mmmmm", parent + "/" + long_name + "mmmmm",
       "../" + long_name + "mmmmm"},
  };
  std::filesystem::create_directory_symlink("/", "link");
  std::string system;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(record_files::full_path(name(row.name)).view(), row.full);
    record_files::system_path(record_files::trimmed_name(name(row.name)), system);
    EXPECT_EQ(system, row.system);
  }
}
#endif

}  // namespace

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "record_fixture.h"

namespace {

using failures::Condition;
using record_files::FixedLine;
using record_files::kEndOfFile;
using record_files::kRecordRead;
using testing_support::Call;
using testing_support::expect_failure;
using testing_support::expect_failure_kind;
using testing_support::kAccessRefused;
using testing_support::kIoError;
using testing_support::kNoSpace;
using testing_support::read_file;
using testing_support::write_file;

class TextUnitTest : public testing_support::RecordTest {
 protected:
  record_files::TextUnit& open_reading(const std::string& bytes, const std::string& file = "f.txt") {
    write_file(file, bytes);
    return record_files::open_for_reading(11, name(file));
  }
  // The 200 columns a record of text reads as.
  static std::string columns_of(const std::string& text) {
    std::string columns = text.substr(0, 200);
    columns.resize(200, ' ');
    return columns;
  }
  static std::string read_next(record_files::TextUnit& unit) {
    FixedLine line;
    const std::int32_t status = record_files::read_line(unit, line);
    if (status == kEndOfFile) return "<eof>";
    if (status != kRecordRead) return "<status " + std::to_string(status) + ">";
    return std::string(line.all_columns());
  }
};

constexpr const char* kEof = "<eof>";

TEST_F(TextUnitTest, ReadsRecordsAsTheFileCutsThem) {
  const std::string long_line(250, 'x');
  const std::string over_a_block(20000, 'y');
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> reads;  // record texts, or kEof
  } cases[] = {
      {"CR LF, LF and a last line without line end", "a\r\nb\nc", {"a", "b", "c", kEof, kEof}},
      {"only the CR before the LF goes", "a\r\r\n", {"a\r", kEof}},
      {"a CR elsewhere is a character", "a\rb\n", {"a\rb", kEof}},
      {"a CR ending the file stays", "a\r", {"a\r", kEof}},
      {"empty records", "\n\n", {"", "", kEof}},
      {"empty file", "", {kEof, kEof}},
      {"a long line is cut at 200", long_line + "\nnext\n", {long_line, "next", kEof}},
      {"a line over a whole block", over_a_block + "\r\ntail", {over_a_block, "tail", kEof}},
      {"tab, NUL and high bytes are characters", std::string("\t\0\x80\xff", 4) + "\n",
       {std::string("\t\0\x80\xff", 4), kEof}},
      {"a trailing Ctrl-Z is no record", "a\r\n\x1a", {"a", kEof, kEof}},
      {"a Ctrl-Z mark is consumed", "a\r\n\x1a\r\nb\r\n", {"a", kEof, "b", kEof}},
      {"Ctrl-Z inside a record is a character", "\x1a" "b\r\n", {"\x1a" "b", kEof}},
      {"CR CR Ctrl-Z keeps a CR", "\x1a\r\r\n", {"\x1a\r", kEof}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    record_files::TextUnit& unit = open_reading(row.bytes);
    for (const std::string& expected : row.reads) {
      EXPECT_EQ(read_next(unit), expected == kEof ? expected : columns_of(expected));
    }
    record_files::close_unit(unit);
  }
}

TEST_F(TextUnitTest, AppendsCrLfRecordsBehindTheLastByte) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> texts;
    std::string after;
  } cases[] = {
      {"behind a line end", "x\r\n", {"abc"}, "x\r\nabc\r\n"},
      {"continuing a line without line end", "x", {"abc"}, "xabc\r\n"},
      {"empty file", "", {"abc"}, "abc\r\n"},
      {"behind a trailing Ctrl-Z", "x\r\n\x1a", {"abc"}, "x\r\n\x1a" "abc\r\n"},
      {"an empty text", "", {""}, "\r\n"},
      {"two records in order", "", {"a", "b"}, "a\r\nb\r\n"},
      {"200 characters unwrapped", "", {std::string(200, 'z')}, std::string(200, 'z') + "\r\n"},
      {"longer than a line field", "", {std::string(300, 'w')}, std::string(300, 'w') + "\r\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    write_file("scene.pov", row.before);
    record_files::TextUnit& unit = record_files::open_for_appending(10, name("scene.pov"));
    for (const std::string& text : row.texts) record_files::write_line(unit, text);
    // Every record is in the file as soon as its write returns: check before closing.
    EXPECT_EQ(read_file("scene.pov"), row.after);
    record_files::close_unit(unit);
  }
}

TEST_F(TextUnitTest, OneSystemWritePerRecordAndShortWritesAreContinued) {
  write_file("scene.pov", "");
  record_files::TextUnit& unit = record_files::open_for_appending(10, name("scene.pov"));
  record_files::write_line(unit, "first");
  EXPECT_EQ(calls.count(Call::Write), 1);
  calls.limit_writes(3);
  record_files::write_line(unit, "second");
  EXPECT_EQ(calls.count(Call::Write), 1 + 3);
  EXPECT_EQ(read_file("scene.pov"), "first\r\nsecond\r\n");
}

// Stepped back onto a record, the unit either skips it or reads it again whole.
TEST_F(TextUnitTest, StepBackReturnsToTheWholeRecord) {
  const std::string crlf_lines = "l1\r\nl2\r\nl3\r\nl4\r\nmarker\r\nafter\r\n";
  const std::string wide(300, 'm');
  const std::string huge(30000, 'h');
  struct Case {
    const char* name;
    std::string bytes;
    int reads_before;       // records read before the one stepped back onto
    std::int64_t expected;  // position after step_back
    std::string record;     // the one stepped back onto
    std::string after;      // what the read after it gives
  } cases[] = {
      {"marker on line 1", "marker\nnext\n", 0, 0, "marker", "next"},
      {"marker on line 5 with CR LF", crlf_lines, 4, 16, "marker", "after"},
      {"marker line of 300 characters", "x\n" + wide + "\nnext\n", 1, 2, wide, "next"},
      {"record beyond the read-ahead", "x\n" + huge + "\nnext\n", 1, 2, huge, "next"},
      {"last line without line end", "x\nmarker", 1, 2, "marker", kEof},
  };
  const auto text_of = [](const std::string& text) {
    return text == kEof ? text : columns_of(text);
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    for (const bool reread : {false, true}) {
      SCOPED_TRACE(reread ? "read again" : "skipped");
      record_files::TextUnit& unit = open_reading(row.bytes);
      for (int i = 0; i <= row.reads_before; ++i) read_next(unit);
      record_files::step_back(unit);
      EXPECT_EQ(unit.position(), row.expected);
      if (reread) {
        EXPECT_EQ(read_next(unit), columns_of(row.record));
      } else {
        record_files::skip_record(unit);
      }
      EXPECT_EQ(read_next(unit), text_of(row.after));
      record_files::close_unit(unit);
    }
  }
}

TEST_F(TextUnitTest, StepBackBeforeAnyReadDoesNothing) {
  record_files::TextUnit& unit = open_reading("a\nb\n");
  record_files::step_back(unit);
  EXPECT_EQ(read_next(unit), columns_of("a"));
  EXPECT_EQ(calls.count(Call::Seek), 0);
}

TEST_F(TextUnitTest, ReadsWholeBlocksAndStepsBackInsideTheReadAheadForFree) {
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * record_files::kReadBlock + 100; ++i) {
    bytes += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  }
  record_files::TextUnit& unit = open_reading(bytes);
  int records = 0;
  FixedLine line;
  while (record_files::read_line(unit, line) == kRecordRead) {
    ++records;
    record_files::step_back(unit);
    record_files::skip_record(unit);
  }
  EXPECT_EQ(records, static_cast<int>(bytes.size() / 100));
  EXPECT_EQ(calls.count(Call::Read), 4 + 1);  // ceil(B / kReadBlock) blocks, one meeting the end
  EXPECT_EQ(calls.count(Call::Seek), 0);
  EXPECT_EQ(calls.count(Call::Allocate), 1);
}

TEST_F(TextUnitTest, SkipConsumesExactlyOneRecordWhateverItHolds) {
  record_files::TextUnit& unit = open_reading("'a', \"b\" / ,\n  \n\nlast\n");
  record_files::skip_record(unit);
  record_files::skip_record(unit);
  record_files::skip_record(unit);
  EXPECT_EQ(read_next(unit), columns_of("last"));
}

TEST_F(TextUnitTest, SkipAtTheEndRaises24) {
  struct Case {
    const char* name;
    std::string bytes;
    int reads_before;
  } cases[] = {{"empty file", "", 0}, {"after the last record", "a\n", 1}, {"a Ctrl-Z mark", "\x1a\nb\n", 0}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    record_files::TextUnit& unit = open_reading(row.bytes);
    for (int i = 0; i < row.reads_before; ++i) read_next(unit);
    expect_failure([&] { record_files::skip_record(unit); }, Condition::EndOfFileDuringRead, 11,
                   path("f.txt"));
    record_files::close_unit(unit);
  }
}

TEST_F(TextUnitTest, MoveToEndPassesRecordsAndMarks) {
  record_files::TextUnit& unit = open_reading("a\n\x1a\nb\nc\n");
  EXPECT_EQ(read_next(unit), columns_of("a"));
  EXPECT_EQ(read_next(unit), kEof);  // the mark
  record_files::move_to_end(unit);
  EXPECT_EQ(unit.position(), 8);
  EXPECT_EQ(read_next(unit), kEof);
  expect_failure([&] { record_files::skip_record(unit); }, Condition::EndOfFileDuringRead, 11,
                 path("f.txt"));
}

TEST_F(TextUnitTest, ReadFailuresAreStatusesAndLeaveTheUnitUsable) {
  write_file("f.txt", "a\nb\n");
  record_files::TextUnit& unit = record_files::open_for_reading(11, name("f.txt"));
  calls.fail(Call::Read, 1, kIoError);
  EXPECT_EQ(read_next(unit), "<status 39>");
  EXPECT_EQ(unit.last_read_error, kIoError);
  EXPECT_EQ(read_next(unit), columns_of("a"));
  EXPECT_EQ(read_next(unit), columns_of("b"));
}

TEST_F(TextUnitTest, AFailedReadInsideALongRecordLeavesTheUnitAtItsStart) {
  struct Case {
    const char* name;
    std::size_t length;
    int failing_read;
    int seeks;  // back to the record's start
  } cases[] = {
      // Still in memory when the read fails: the unit steps back without a call.
      {"in the read-ahead", 3 * record_files::kReadBlock, 3, 0},
      // Longer than the read-ahead at its largest: its start is streamed through by read 10.
      {"streamed through", std::size_t{5} << 20, 10, 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string record = "START" + std::string(row.length, 'h');
    record_files::TextUnit& unit = open_reading(record + "\nnext\n");
    const int seeks = calls.count(Call::Seek);
    calls.fail(Call::Read, calls.count(Call::Read) + row.failing_read, kIoError);
    EXPECT_EQ(read_next(unit), "<status 39>");
    EXPECT_EQ(read_next(unit), columns_of(record.substr(0, 200)));
    EXPECT_EQ(read_next(unit), columns_of("next"));
    EXPECT_EQ(calls.count(Call::Seek) - seeks, row.seeks);
    record_files::close_unit(unit);
  }
}

// A record longer than the block makes every next read twice as large, up to the largest block:
// a line of 5 MiB takes 10 reads, not 640, and no read asks for more than kLargestReadBlock.
TEST_F(TextUnitTest, ALongRecordIsReadInGrowingBlocks) {
  const std::string record(std::size_t{5} << 20, 'g');
  record_files::TextUnit& unit = open_reading(record + "\nshort\n" + std::string(100, 's') + "\n");
  EXPECT_EQ(read_next(unit), columns_of(record.substr(0, 200)));
  EXPECT_EQ(read_next(unit), columns_of("short"));
  EXPECT_EQ(read_next(unit), columns_of(std::string(100, 's')));
  EXPECT_EQ(read_next(unit), kEof);
  EXPECT_EQ(calls.count(Call::Read), 10 + 1);  // and the one that meets the end
  EXPECT_EQ(calls.largest_read(), record_files::kLargestReadBlock);
  // The next unit starts small again.
  record_files::close_unit(unit);
  record_files::TextUnit& next = open_reading("a\n");
  EXPECT_EQ(read_next(next), columns_of("a"));
  EXPECT_EQ(calls.last_read_size(), record_files::kReadBlock);
}

TEST_F(TextUnitTest, NoMemoryForTheReadAheadIsStatus98) {
  record_files::TextUnit& unit = open_reading("a\n");
  calls.fail(Call::Allocate, 1, kIoError);
  EXPECT_EQ(read_next(unit), "<status 98>");
  EXPECT_EQ(read_next(unit), columns_of("a"));
}

TEST_F(TextUnitTest, SkipRaisesReadFailures) {
  record_files::TextUnit& unit = open_reading("a\n");
  calls.fail(Call::Read, 1, kIoError);
  expect_failure([&] { record_files::skip_record(unit); }, Condition::ReadError, 11, path("f.txt"),
                 kIoError);
  // A unit's memory stays with its slot for the next frame; a fresh table allocates anew.
  record_files::disconnect_all_units();
  calls.fail(Call::Allocate, calls.count(Call::Allocate) + 1, kIoError);
  record_files::TextUnit& other = open_reading("a\n", "g.txt");
  expect_failure([&] { record_files::skip_record(other); }, Condition::NoBufferMemory, 11,
                 path("g.txt"));
}

TEST_F(TextUnitTest, RefusedRepositioningRaises23) {
  // Longer than the read-ahead holds at its largest, so that stepping back needs the system.
  record_files::TextUnit& unit = open_reading(std::string(std::size_t{5} << 20, 'h') + "\nnext\n");
  read_next(unit);
  calls.fail(Call::Seek, 1, kIoError);
  expect_failure([&] { record_files::step_back(unit); }, Condition::BackspaceError, 11, path("f.txt"),
                 kIoError);
  calls.fail(Call::Seek, 2, kNoSpace);
  expect_failure([&] { record_files::move_to_end(unit); }, Condition::BackspaceError, 11,
                 path("f.txt"), kNoSpace);
}

TEST_F(TextUnitTest, WriteFailures) {
  write_file("scene.pov", "x\r\n");
  record_files::TextUnit& unit = record_files::open_for_appending(10, name("scene.pov"));
  calls.fail(Call::Write, 1, kNoSpace);
  expect_failure([&] { record_files::write_line(unit, "abc"); }, Condition::WriteError, 10,
                 path("scene.pov"), kNoSpace);
  // Refused after taking part of the record: the part is taken back.
  calls.limit_writes(3);
  calls.fail(Call::Write, 3, kNoSpace);
  expect_failure([&] { record_files::write_line(unit, "abcdef"); }, Condition::WriteError, 10,
                 path("scene.pov"), kNoSpace);
  EXPECT_EQ(calls.count(Call::CutBackTo), 1);
  EXPECT_EQ(read_file("scene.pov"), "x\r\n");
  calls.limit_writes(0);
  record_files::close_unit(unit);
  // The second open of the same file in this process is refused: reading it while appending
  // to it would never end.
  record_files::TextUnit& first = record_files::open_for_appending(10, name("scene.pov"));
  expect_failure([&] { record_files::open_for_reading(11, name("./scene.pov")); },
                 Condition::OpenFailure, 11, path("scene.pov"));
  record_files::close_unit(first);
  // A long record takes memory; without it, 66 and nothing written. A line's content is written
  // from the line itself, which needs none.
  record_files::TextUnit& again = record_files::open_for_appending(10, name("scene.pov"));
  calls.fail(Call::Allocate, calls.count(Call::Allocate) + 1, kIoError);
  expect_failure([&] { record_files::write_line(again, std::string(300, 'w')); },
                 Condition::RecordOverflow, 10, path("scene.pov"));
  const int allocations = calls.count(Call::Allocate);
  FixedLine line;
  line.assign(std::string(199, 'v') + " ");
  record_files::write_line_content(again, line);
  EXPECT_EQ(calls.count(Call::Allocate), allocations);
  EXPECT_EQ(line.all_columns(), std::string(199, 'v') + " ");  // blanks again behind the content
  EXPECT_EQ(read_file("scene.pov"), "x\r\n" + std::string(199, 'v') + "\r\n");
}

TEST_F(TextUnitTest, OpeningFailuresMapToTheirConditions) {
  write_file("f.txt", "a\n");
  using platform::FailureKind;
  struct Case {
    FailureKind kind;
    Condition condition;
    bool system_line;
  } cases[] = {
      {FailureKind::NotFound, Condition::FileNotFound, false},
      {FailureKind::AccessRefused, Condition::AccessDenied, false},
      {FailureKind::NoSuchDevice, Condition::NoSuchDevice, false},
      {FailureKind::NameRejected, Condition::FileNameError, false},
      {FailureKind::TooManyOpenFiles, Condition::OpenFailure, false},
      {FailureKind::InUse, Condition::OpenFailure, true},
      {FailureKind::Other, Condition::OpenFailure, true},
  };
  int opens = 0;
  for (const Case& row : cases) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    const platform::SystemError error{row.kind, 1000 + opens};
    calls.fail(Call::Open, ++opens, error);
    try {
      record_files::open_for_reading(11, name("f.txt"));
      ADD_FAILURE() << "opened";
    } catch (const failures::IoFailure& failure) {
      EXPECT_EQ(failure.condition, row.condition);
      EXPECT_EQ(failure.system_error, error);
      EXPECT_EQ(process_end::shows_system_line(failure.condition, failure.system_error),
                row.system_line);
      EXPECT_EQ(process_end::shown_name(failure).view(), path("f.txt"));
    }
    EXPECT_EQ(calls.count(Call::Open), opens);
  }
  EXPECT_TRUE(record_files::connected_units().all().empty());
}

TEST_F(TextUnitTest, OpeningRealNames) {
  std::filesystem::create_directory("dir");
  using platform::FailureKind;
  expect_failure_kind([&] { record_files::open_for_reading(11, name("missing.pov")); },
                      Condition::FileNotFound, 11, path("missing.pov"), FailureKind::NotFound);
  expect_failure_kind([&] { record_files::open_for_appending(10, name("dir")); },
                      Condition::AccessDenied, 10, path("dir"), FailureKind::AccessRefused);
  expect_failure_kind([&] { record_files::open_for_reading(11, name("missing/x.pov")); },
                      Condition::FileNotFound, 11, path("missing/x.pov"), FailureKind::NotFound);
  EXPECT_EQ(calls.count(Call::Open), 3);  // malformed names never get this far (file_name_test)
}

TEST_F(TextUnitTest, RefusedWriteAccessOpensReadOnly) {
  write_file("labels.pov", "a\n");
  calls.open_read_only(1);
  record_files::TextUnit& unit = record_files::open_for_reading(11, name("labels.pov"));
  EXPECT_TRUE(unit.read_only);
  EXPECT_EQ(read_next(unit), columns_of("a"));
  expect_failure([&] { record_files::write_line(unit, "x"); }, Condition::WriteToReadOnly, 11,
                 path("labels.pov"));
  expect_failure([&] { record_files::close_and_delete(unit); }, Condition::InconsistentOpenClose, 11,
                 path("labels.pov"));
  EXPECT_EQ(record_files::connected_units().all().size(), 1u);
  EXPECT_EQ(read_file("labels.pov"), "a\n");
  EXPECT_EQ(calls.count(Call::Close), 0);
}

#if !defined(_WIN32)
// A classic record lock, as other programs on Linux take them.
TEST_F(TextUnitTest, AFileLockedByAnotherProcessOpensReadOnly) {
  // A classic record lock and a whole-file flock, as other programs take them.
  const std::function<bool(int)> locks[] = {
      [](int fd) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        return fcntl(fd, F_SETLK, &whole) == 0;
      },
      [](int fd) { return flock(fd, LOCK_EX) == 0; },
  };
  for (const auto& lock : locks) {
    SCOPED_TRACE(&lock == &locks[0] ? "fcntl" : "flock");
    write_file("scene.pov", "s\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      const int fd = ::open("scene.pov", O_RDWR);
      const char answer = lock(fd) ? 'y' : 'n';
      (void)!::write(ready[1], &answer, 1);
      pause();
      _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    record_files::TextUnit& unit = record_files::open_for_appending(10, name("scene.pov"));
    EXPECT_TRUE(unit.read_only);
    EXPECT_TRUE(unit.held_elsewhere);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    record_files::close_unit(unit);
    // Once the holder is gone the file opens for writing again.
    record_files::TextUnit& again = record_files::open_for_appending(10, name("scene.pov"));
    EXPECT_FALSE(again.read_only);
    record_files::close_unit(again);
  }
}

#endif

TEST_F(TextUnitTest, ClosingAndDeleting) {
  write_file("labels.pov", "a\n");
  record_files::close_and_delete(record_files::open_for_reading(11, name("labels.pov")));
  EXPECT_FALSE(testing_support::exists("labels.pov"));
  EXPECT_TRUE(record_files::connected_units().all().empty());
  // Deleted while the unit still held it, so that no other run could take it in between; its
  // name confirmed gone, and the deletion made durable in line (every deletion, in this test).
  ASSERT_GE(calls.log().size(), 4u);
  const auto& log = calls.log();
  EXPECT_EQ(log[log.size() - 4].call, Call::Remove);
  EXPECT_EQ(log[log.size() - 3].call, Call::Close);
  EXPECT_EQ(log[log.size() - 2].call, Call::ConfirmRemoved);
  EXPECT_EQ(log.back().call, Call::SyncDirectory);
}

// The deletions are synced by the run itself once the interval has passed since the last sync,
// and before it waits at a prompt; a failure is raised where it happens, naming the directory,
// and never forgotten: the next sync is made for the same deletions.
TEST_F(TextUnitTest, TheDeletionsAreSyncedInLineAndAFailureIsRaisedThere) {
  write_file("labels.pov", "a\n");
  calls.fail(Call::SyncDirectory, 1, testing_support::kIoError);
  expect_failure(
      [&] { record_files::close_and_delete(record_files::open_for_reading(11, name("labels.pov"))); },
      Condition::WriteError, 11, scratch.path(), testing_support::kIoError);
  EXPECT_FALSE(testing_support::exists("labels.pov"));
  EXPECT_TRUE(record_files::connected_units().all().empty());
  // Still to be synced: the end of the process tries again.
  EXPECT_EQ(record_files::sync_deletions(), platform::SystemError{});
  EXPECT_EQ(calls.count(Call::SyncDirectory), 2);
  EXPECT_EQ(record_files::sync_deletions(), platform::SystemError{});
  EXPECT_EQ(calls.count(Call::SyncDirectory), 2);  // nothing deleted since

  // Within the interval a deletion waits; the prompt syncs it, and raises its failure.
  const failures::TimingsForTests hourly(testing_support::syncs_every(std::chrono::hours(1)));
  write_file("more.pov", "a\n");
  record_files::close_and_delete(record_files::open_for_reading(11, name("more.pov")));
  EXPECT_EQ(calls.count(Call::SyncDirectory), 2);
  calls.fail(Call::SyncDirectory, 3, testing_support::kNoSpace);
  expect_failure([&] { record_files::sync_deletions_before_waiting(); }, Condition::WriteError, 11,
                 scratch.path(), testing_support::kNoSpace);
  record_files::sync_deletions_before_waiting();
  EXPECT_EQ(calls.count(Call::SyncDirectory), 4);
}

// Where the system defers a deletion (another process holds the file with delete sharing), the
// name is still there after the close: 28, and the run does not go on as if it were gone.
TEST_F(TextUnitTest, ALabelFileWhoseNameStaysRaises28) {
  write_file("labels.pov", "a\n");
  calls.fail(Call::ConfirmRemoved, 1, testing_support::kInUse);
  expect_failure(
      [&] { record_files::close_and_delete(record_files::open_for_reading(11, name("labels.pov"))); },
      Condition::CloseError, 11, std::string(record_files::kClosedUnitName),
      testing_support::kInUse);
  EXPECT_TRUE(record_files::connected_units().all().empty());
}

// A scene held by another run: this run is the second over the frames, and must leave the
// label file to the first.
TEST_F(TextUnitTest, WhileAFileIsHeldElsewhereNoOtherIsHeld) {
  write_file("scene.pov", "s\n");
  write_file("labels.pov", "a\n");
  platform::SystemCalls& real = platform::platform_system_calls();
  platform::OpenedFile first_run;
  ASSERT_TRUE(real.open_existing("scene.pov", platform::Use::Appending, platform::Hold::Take, &first_run).ok());
  record_files::TextUnit& scene = record_files::open_for_appending(10, name("scene.pov"));
  EXPECT_TRUE(scene.read_only);
  EXPECT_TRUE(scene.held_elsewhere);
  record_files::TextUnit& labels = record_files::open_for_reading(11, name("labels.pov"));
  EXPECT_TRUE(labels.read_only);
  EXPECT_FALSE(labels.held_elsewhere);
  // The first run takes the label file for writing all the same.
  platform::OpenedFile first_labels;
  ASSERT_TRUE(real.open_existing("labels.pov", platform::Use::Appending, platform::Hold::Take, &first_labels).ok());
  EXPECT_FALSE(first_labels.read_only);
  real.close(first_labels.handle);
  real.close(first_run.handle);
  record_files::close_unit(labels);
  record_files::close_unit(scene);
  // Once nothing is held elsewhere, openings hold again.
  EXPECT_FALSE(record_files::open_for_reading(11, name("labels.pov")).read_only);
}

TEST_F(TextUnitTest, RefusedClosingOrDeletionRaises28WithThePlaceholder) {
  struct Case {
    const char* name;
    Call refused;
    bool deleting;
    bool file_stays;
  } cases[] = {
      {"close", Call::Close, false, true},
      {"deletion", Call::Remove, true, true},
      {"a close after the deletion", Call::Close, true, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    write_file("labels.pov", "a\n");
    record_files::TextUnit& unit = record_files::open_for_reading(11, name("labels.pov"));
    calls.fail(row.refused, calls.count(row.refused) + 1, kIoError);
    expect_failure(
        [&] {
          if (row.deleting) {
            record_files::close_and_delete(unit);
          } else {
            record_files::close_unit(unit);
          }
        },
        Condition::CloseError, 11, "\"Unknown\"", kIoError);
    EXPECT_EQ(testing_support::exists("labels.pov"), row.file_stays);
    EXPECT_TRUE(record_files::connected_units().all().empty());
  }
}

TEST_F(TextUnitTest, FileExistsNeverFails) {
  write_file("empty.pov", "");
  write_file("FRAME0001.pov", "s");
#if !defined(_WIN32)
  write_file("FRAME****.pov", "s");  // a name Windows itself refuses
#endif
  write_file("unreadable.pov", "s");
  chmod("unreadable.pov", 0);
  std::filesystem::create_directory("dir.pov");
  struct Case {
    std::string name;
    bool exists;
  } cases[] = {
      {"empty.pov", true},      {"FRAME0001.pov", true}, {"unreadable.pov", true},
      {"dir.pov", false},       {"missing.pov", false},  {"FRAME****.pov", false},
      {"FRAME000?.pov", false}, {"missing/x.pov", false},
      {std::string("FRAME0001.pov\0x", 15), false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(record_files::file_exists(name(row.name)), row.exists);
  }
  calls.fail(Call::KindOf, calls.count(Call::KindOf) + 1, kAccessRefused);
  EXPECT_FALSE(record_files::file_exists(name("FRAME0001.pov")));
}

TEST_F(TextUnitTest, FileExistsAnswersForAnOpenUnitWithoutAsking) {
  write_file("scene.pov", "");
  record_files::open_for_appending(10, name("scene.pov"));
  const int stats = calls.count(Call::KindOf);
  EXPECT_TRUE(record_files::file_exists(name("SCENE.POV")));
  EXPECT_EQ(calls.count(Call::KindOf), stats);
}

}  // namespace

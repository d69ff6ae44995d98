// The built tool on files that are not plain files on a disk: FIFOs however they come to be
// opened, devices that take a scene's lines, a scene under another process's lease.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "dialogue.h"
#include "listing.h"
#include "report_parser.h"
#include "run_tool.h"
#include "scratch_dir.h"

namespace {

using testing_support::exists;
using testing_support::finished_dialogue;
using testing_support::frame_line;
using testing_support::kMarker;
using testing_support::named_at;
using testing_support::parse_report;
using testing_support::progress_line;
using testing_support::read_file;
using testing_support::Report;
using testing_support::RunningTool;
using testing_support::run_tool;
using testing_support::ToolOptions;
using testing_support::ToolResult;
using testing_support::write_file;

const std::string kLabels = kMarker + "\nlabel\n";

// A run that blocks for good ends killed (137) here instead of holding up the tests.
ToolOptions bounded(bool permissions_apply) {
  ToolOptions options;
  options.command = {"timeout", "-s", "KILL", "30"};
  for (const std::string& word : testing_support::tool_command()) options.command.push_back(word);
  options.permissions_apply = permissions_apply;
  return options;
}

// A write lock on the whole file, of either kind a second run or another program takes.
struct WholeFileLock {
  int fd = -1;
  WholeFileLock(const std::string& path, int command) : fd(open(path.c_str(), O_RDWR)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, command, &whole) != 0) throw std::runtime_error("cannot lock");
  }
  ~WholeFileLock() { close(fd); }
  WholeFileLock(const WholeFileLock&) = delete;
  WholeFileLock& operator=(const WholeFileLock&) = delete;
};

class OddFileKinds : public ::testing::Test {
 protected:
  OddFileKinds() { chmod(dir.path().c_str(), 0777); }

  std::string path(const std::string& name) const { return dir.path() + "/" + name; }
  void clear() {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove(entry.path());
    }
  }

  testing_support::ScratchDir dir;
};

// A FIFO is refused before anything is read, written or deleted, whichever way it is opened:
// read-only too, where its mode refuses writing or where another process holds the scene, and an
// opening for reading alone would wait for a writer.
TEST_F(OddFileKinds, AFifoIsRefusedHoweverItIsOpened) {
  struct Case {
    const char* name;
    const char* fifo;
    mode_t mode;
    int lock_command;  // of another process's lock on the scene; 0 for none
    int unit;
  } cases[] = {
      {"a label FIFO of mode 0444", "FRAME0001_TXT.pov", 0444, 0, 11},
      {"a scene FIFO of mode 0444", "FRAME0001.pov", 0444, 0, 10},
      {"a label FIFO while a second run holds the scene", "FRAME0001_TXT.pov", 0666, F_OFD_SETLK,
       11},
      {"a label FIFO while a program's POSIX lock holds the scene", "FRAME0001_TXT.pov", 0666,
       F_SETLK, 11},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    clear();
    write_file("FRAME0001.pov", "s\n");
    write_file("FRAME0001_TXT.pov", kLabels);
    std::filesystem::remove(row.fifo);
    ASSERT_EQ(mkfifo(row.fifo, row.mode), 0);
    std::optional<WholeFileLock> lock;
    if (row.lock_command != 0) lock.emplace("FRAME0001.pov", row.lock_command);
    const ToolResult result = run_tool(dir.path(), "\n", bounded(true));
    const Report report = parse_report(result.err);
    EXPECT_EQ(report.system_lines, std::vector<std::string>{"framelabels: Illegal seek"})
        << result.err;
    EXPECT_EQ(report.condition, "framelabels: severe (30): open failure, unit " +
                                    std::to_string(row.unit) + ", file " + path(row.fifo));
    EXPECT_EQ(result.status, 30);
    EXPECT_EQ(result.out, testing_support::kBannerLine + frame_line(1, true) + progress_line(1));
    if (row.unit == 11) {
      EXPECT_EQ(read_file("FRAME0001.pov"), "s\n");
    } else {
      EXPECT_EQ(read_file("FRAME0001_TXT.pov"), kLabels);
    }
  }
}

// A pseudo-terminal in raw mode whose other side the test reads; no name where none can be had
// (a chroot without its own /dev/pts).
struct RawTerminal {
  int master = -1;
  int slave = -1;
  std::string name;
  RawTerminal() {
    char slave_name[256];
    if (openpty(&master, &slave, slave_name, nullptr, nullptr) != 0) return;
    name = slave_name;
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
  }
  ~RawTerminal() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  // What the tool wrote to it, once the tool has ended.
  std::string written() const {
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
};

// A scene linked to a device takes the lines as the device takes them: a device keeps nothing to
// sync, so /dev/null and a terminal finish the frame, and /dev/full refuses the first line.
TEST_F(OddFileKinds, ADeviceSceneTakesTheLinesAsTheDeviceDoes) {
  RawTerminal terminal;
  const std::string run_to_label =
      testing_support::kBannerLine + frame_line(1, true) + progress_line(1);
  struct Case {
    const char* name;
    std::string device;
    std::string out;
    std::vector<std::string> system_lines;
    std::string condition;
    int status;
    bool labels_kept;
  } cases[] = {
      {"/dev/null", "/dev/null", finished_dialogue(1), {}, "", 0, false},
      {"a terminal", terminal.name, finished_dialogue(1), {}, "", 0, false},
      {"/dev/full", "/dev/full", run_to_label, {"framelabels: No space left on device"},
       "framelabels: severe (38): error during write, unit 10, file " + path("FRAME0001.pov"), 38,
       true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.device.empty()) {
      std::printf("skipped %s: no pseudo-terminal\n", row.name);
      continue;
    }
    clear();
    testing_support::make_device(row.device, "FRAME0001.pov");
    write_file("FRAME0001_TXT.pov", kLabels);
    const ToolResult result = run_tool(dir.path(), "\n", bounded(false));
    const Report report = parse_report(result.err);
    EXPECT_EQ(report.system_lines, row.system_lines) << result.err;
    EXPECT_EQ(report.condition, row.condition);
    if (row.status != 0) {
      EXPECT_EQ(report.named, named_at("write_line_content(scene")) << result.err;
    }
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(exists("FRAME0001_TXT.pov"), row.labels_kept);
    if (row.device == terminal.name) {
      EXPECT_EQ(terminal.written(), "label\r\n");
    }
  }
}

// SIGIO, which says that a lease is being broken, held back for sigtimedwait while it lives;
// what came is taken before the mask is restored.
class LeaseBreakSignal {
 public:
  LeaseBreakSignal() {
    sigemptyset(&signal_);
    sigaddset(&signal_, SIGIO);
    pthread_sigmask(SIG_BLOCK, &signal_, &previous_);
  }
  ~LeaseBreakSignal() {
    const timespec none{0, 0};
    while (sigtimedwait(&signal_, nullptr, &none) == SIGIO) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  LeaseBreakSignal(const LeaseBreakSignal&) = delete;
  LeaseBreakSignal& operator=(const LeaseBreakSignal&) = delete;
  // Whether it comes within a minute.
  bool wait() const {
    const timespec deadline{60, 0};
    return sigtimedwait(&signal_, nullptr, &deadline) == SIGIO;
  }

 private:
  sigset_t signal_{};
  sigset_t previous_{};
};

// A read lease, as a file server takes one for a client that reads the file.
struct ReadLease {
  int fd;
  int error = 0;
  explicit ReadLease(const std::string& path) : fd(open(path.c_str(), O_RDONLY)) {
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0) error = errno;
  }
  ~ReadLease() { give_up(); }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;
  void give_up() {
    if (fd < 0) return;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
    fd = -1;
  }
};

// Another process's lease on the scene (a file server's delegation) is broken by the opening,
// as a blocking opening breaks it: the run waits for the holder to let go, then merges.
TEST_F(OddFileKinds, ASceneUnderALeaseIsMergedOnceTheLeaseIsGiven) {
  write_file("FRAME0001.pov", "s\n");
  write_file("FRAME0001_TXT.pov", kLabels);
  const LeaseBreakSignal lease_break;
  ReadLease lease("FRAME0001.pov");
  if (lease.error != 0) GTEST_SKIP() << "no lease here: " << std::strerror(lease.error);
  RunningTool tool(dir.path(), bounded(false));
  tool.type("\n");
  EXPECT_TRUE(lease_break.wait()) << "the opening did not break the lease";
  lease.give_up();
  const ToolResult result = tool.finish();
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, finished_dialogue(1));
  EXPECT_EQ(read_file("FRAME0001.pov"), "s\nlabel\r\n");
  EXPECT_FALSE(exists("FRAME0001_TXT.pov"));
}

}  // namespace

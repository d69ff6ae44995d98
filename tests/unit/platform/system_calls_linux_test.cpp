// The Linux seam's own decisions: which errno is which kind of failure, and names. (The sharing
// rule, an open-file-description lock here, is tested for every platform.)
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/linux/system_calls_linux.h"
#include "scratch_dir.h"

namespace {

using platform::FailureKind;

// The kinds are coarser than errno: EISDIR and EROFS count as refusals beside EACCES and EPERM.
// The two limits on open files part ways, though: EMFILE, the process's own, is TooManyOpenFiles,
// while ENFILE, the whole system's, is Other.
TEST(LinuxSeam, ErrnoKinds) {
  struct Case {
    int error;
    FailureKind kind;
  } cases[] = {
      {ENOENT, FailureKind::NotFound},          {ENOTDIR, FailureKind::NotFound},
      {EACCES, FailureKind::AccessRefused},     {EPERM, FailureKind::AccessRefused},
      {EISDIR, FailureKind::AccessRefused},     {EROFS, FailureKind::AccessRefused},
      {ETXTBSY, FailureKind::InUse},            {ENXIO, FailureKind::NoSuchDevice},
      {ENODEV, FailureKind::NoSuchDevice},      {ENAMETOOLONG, FailureKind::NameRejected},
      {EINVAL, FailureKind::NameRejected},      {EMFILE, FailureKind::TooManyOpenFiles},
      {ENFILE, FailureKind::Other},             {ELOOP, FailureKind::Other},
      {EINTR, FailureKind::Interrupted},        {EPIPE, FailureKind::EndOfInput},
      {EIO, FailureKind::Other},                {ENOSPC, FailureKind::Other},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(static_cast<int>(platform::kind_of_errno(row.error)), static_cast<int>(row.kind))
        << row.error;
  }
}

// Names are resolved by their text alone: no folder x is made here, yet x/../a.pov gives a.pov. In
// /x/./y//../z the dot and the empty part drop out and .. takes y away, which leaves /x/z. A
// leading .. of a relative name stays, and a/.. gives a dot, not an empty path.
TEST(LinuxSeam, NamesAreResolvedLexicallyAndStayRelative) {
  platform::SystemCalls& calls = platform::platform_system_calls();
  struct Case {
    const char* name;
    const char* system_path;
  } cases[] = {
      {"FRAME0001.pov", "FRAME0001.pov"}, {"./a.pov", "a.pov"},   {"x/../a.pov", "a.pov"},
      {"../a.pov", "../a.pov"},           {"/x/./y//../z", "/x/z"}, {"/..", "/"},
      {"a/..", "."},
  };
  // One string serves every row, so system_path must replace what it holds, not append to it.
  std::string path;
  for (const Case& row : cases) {
    calls.system_path(row.name, &path);
    EXPECT_EQ(path, row.system_path);
  }
}

}  // namespace

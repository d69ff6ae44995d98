// Loaded into the tool with LD_PRELOAD by the tests of the folder's sync, to do to it what a
// failing or hanging file system would. FRAMELABELS_SHIM holds the faults, blank-separated:
//   fail-dir-sync=N       the Nth sync of a directory's file system fails with EIO
//   slow-dir-sync=N:MS    the Nth takes MS milliseconds longer
//   no-tmpfile            unnamed files cannot be made (EOPNOTSUPP), as on many FUSE systems
//   end-sync=MS           an end gives its sync of the folder MS milliseconds,
//   deletion-sync=MS      deletions wait MS milliseconds at most for the folder's sync,
//   operation=MS          an end from the event thread waits MS for the operation in progress,
//   report=MS             standard error is given MS to take a report (the tool's timings,
//                         asked through framelabels_test_timings)
// FRAMELABELS_SHIM_BEGUN, when set, names a file that a slow sync makes as it begins to wait, so
// that a test knows the tool is inside it. A directory's sync is an fsync of a directory or any
// syncfs.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int directory_syncs;

static long fault_number(const char* name, long* milliseconds) {
  const char* faults = getenv("FRAMELABELS_SHIM");
  if (faults == NULL) return 0;
  const char* at = strstr(faults, name);
  if (at == NULL) return 0;
  at += strlen(name);
  if (*at != '=') return 1;
  char* end = NULL;
  const long number = strtol(at + 1, &end, 10);
  if (milliseconds != NULL && *end == ':') *milliseconds = strtol(end + 1, NULL, 10);
  return number;
}

// Whether this directory sync is to fail; sleeps first when it is to be slow.
static int directory_sync_fails(void) {
  const int nth = __atomic_add_fetch(&directory_syncs, 1, __ATOMIC_SEQ_CST);
  long milliseconds = 0;
  if (fault_number("slow-dir-sync", &milliseconds) == nth) {
    const char* begun = getenv("FRAMELABELS_SHIM_BEGUN");
    if (begun != NULL) close((int)syscall(SYS_openat, AT_FDCWD, begun, O_WRONLY | O_CREAT, 0600));
    const struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&wait, NULL);
  }
  return fault_number("fail-dir-sync", NULL) == nth;
}

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  struct stat attributes;
  if (fstat(fd, &attributes) == 0 && S_ISDIR(attributes.st_mode) && directory_sync_fails()) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int syncfs(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
  if (directory_sync_fails()) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

static int unnamed_refused(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || fault_number("no-tmpfile", NULL) == 0) return 0;
  errno = EOPNOTSUPP;
  return 1;
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (real == NULL) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = va_arg(arguments, mode_t);
  va_end(arguments);
  if (unnamed_refused(flags)) return -1;
  return real(path, flags, mode);
}

// The tool opens its files through syscall() itself.
long syscall(long number, ...) {
  static long (*real)(long, ...);
  if (real == NULL) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  va_list arguments;
  va_start(arguments, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(arguments, long);
  va_end(arguments);
  if (number == SYS_openat && unnamed_refused((int)a[2])) return -1;
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// The tool's timings, as far as the faults ask for them: each -1 where the tool keeps its own.
struct test_timings {
  int64_t operation, report, event_after_closed_pipe, end_sync, deletion_sync;
};

// The milliseconds of a timing the faults give, or -1.
static int64_t timing(const char* faults, const char* name) {
  const char* at = strstr(faults, name);
  return at == NULL ? -1 : strtol(at + strlen(name), NULL, 10);
}

int framelabels_test_timings(struct test_timings* timings) {
  const char* faults = getenv("FRAMELABELS_SHIM");
  if (faults == NULL) return 0;
  timings->event_after_closed_pipe = -1;
  timings->operation = timing(faults, "operation=");
  timings->report = timing(faults, "report=");
  timings->end_sync = timing(faults, "end-sync=");
  timings->deletion_sync = timing(faults, "deletion-sync=");
  return timings->operation >= 0 || timings->report >= 0 || timings->end_sync >= 0 ||
         timings->deletion_sync >= 0;
}

// logging_disk IMAGE MOUNTPOINT LOG: serves IMAGE as the one file MOUNTPOINT/disk over the kernel's
// FUSE protocol (/dev/fuse, mounted with mount(2): needs root), and appends to LOG every WRITE
// with its bytes and every FSYNC and FLUSH, in the order served, each with the time it was
// served. A loop device over MOUNTPOINT/disk is then a disk whose every write and cache flush is
// on record (the loop device's flush arrives as FSYNC), for disk_replay to rebuild what a power
// cut may have left. Single-threaded, so that the log's order is the order the disk answered in;
// the file is opened with FOPEN_DIRECT_IO, so that no page cache of its own stands between the
// loop device and the log. Ends when MOUNTPOINT is unmounted.
#include "disk_log.h"

#include <linux/fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t kDiskNode = 2;
constexpr char kDiskName[] = "disk";
// Small enough that a frame's data goes to the disk in many writes, any of which a cut may lose.
constexpr std::uint32_t kMaxWrite = 64U << 10;
constexpr std::uint32_t kPageSize = 4096;

int image = -1;
int log_file = -1;
int device = -1;
std::uint64_t image_size = 0;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "logging_disk: %s: %s\n", what, std::strerror(errno));
  std::_Exit(1);
}

std::uint64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000U +
         static_cast<std::uint64_t>(now.tv_nsec);
}

void write_all(int fd, const iovec* parts, int count) {
  std::vector<iovec> left(parts, parts + count);
  std::size_t first = 0;
  while (first < left.size()) {
    const ssize_t written = writev(fd, &left[first], static_cast<int>(left.size() - first));
    if (written < 0) {
      if (errno == EINTR) continue;
      die("writing the log");
    }
    auto done = static_cast<std::size_t>(written);
    while (first < left.size() && done >= left[first].iov_len) done -= left[first++].iov_len;
    if (first < left.size()) {
      left[first].iov_base = static_cast<char*>(left[first].iov_base) + done;
      left[first].iov_len -= done;
    }
  }
}

// Written before the reply, so that the log never lacks a request the kernel saw answered.
void log_request(disk_log::Kind kind, std::uint64_t offset, const void* bytes,
                 std::uint64_t length) {
  disk_log::Header header{static_cast<std::uint32_t>(kind), 0, now_ns(), offset, length};
  const iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(bytes), length}};
  write_all(log_file, parts, length == 0 ? 1 : 2);
}

void reply(const fuse_in_header& in, int error, const void* body, std::size_t length) {
  fuse_out_header out{};
  out.unique = in.unique;
  out.error = -error;
  if (error != 0) length = 0;
  out.len = static_cast<std::uint32_t>(sizeof out + length);
  const iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(body), length}};
  // ENOENT: the request was interrupted and is gone; the kernel wants no answer any more.
  if (writev(device, parts, length == 0 ? 1 : 2) < 0 && errno != ENOENT) {
    die("answering the kernel");
  }
}

template <typename Body>
void reply(const fuse_in_header& in, const Body& body) {
  reply(in, 0, &body, sizeof body);
}

fuse_attr attributes_of(std::uint64_t node) {
  fuse_attr attr{};
  attr.ino = node;
  attr.blksize = kPageSize;
  if (node == FUSE_ROOT_ID) {
    attr.mode = S_IFDIR | 0755;
    attr.nlink = 2;
  } else {
    attr.mode = S_IFREG | 0600;
    attr.nlink = 1;
    attr.size = image_size;
    attr.blocks = image_size / 512;
  }
  return attr;
}

void serve(const fuse_in_header& in, const char* body) {
  switch (in.opcode) {
    case FUSE_INIT: {
      fuse_init_in init{};
      std::memcpy(&init, body, std::min<std::size_t>(sizeof init, in.len - sizeof in));
      fuse_init_out out{};
      out.major = FUSE_KERNEL_VERSION;
      out.minor = FUSE_KERNEL_MINOR_VERSION;
      out.max_readahead = init.max_readahead;
      out.flags = init.flags & FUSE_MAX_PAGES;
      out.max_background = 1;
      out.congestion_threshold = 1;
      out.max_write = kMaxWrite;
      out.time_gran = 1;
      out.max_pages = kMaxWrite / kPageSize;
      if (init.major != FUSE_KERNEL_VERSION) {
        errno = EPROTO;
        die("the kernel speaks another FUSE");
      }
      reply(in, out);
      return;
    }
    case FUSE_LOOKUP: {
      if (in.nodeid != FUSE_ROOT_ID || std::strcmp(body, kDiskName) != 0) {
        reply(in, ENOENT, nullptr, 0);
        return;
      }
      fuse_entry_out entry{};
      entry.nodeid = kDiskNode;
      entry.entry_valid = 3600;
      entry.attr_valid = 3600;
      entry.attr = attributes_of(kDiskNode);
      reply(in, entry);
      return;
    }
    case FUSE_GETATTR:
    case FUSE_SETATTR: {  // the size is the image's: a change is taken and ignored
      fuse_attr_out out{};
      out.attr_valid = 3600;
      out.attr = attributes_of(in.nodeid);
      reply(in, out);
      return;
    }
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
      fuse_open_out out{};
      out.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
      reply(in, out);
      return;
    }
    case FUSE_READ: {
      fuse_read_in read_in{};
      std::memcpy(&read_in, body, sizeof read_in);
      static std::vector<char> bytes(kMaxWrite);
      const std::size_t wanted = std::min<std::size_t>(read_in.size, bytes.size());
      const ssize_t got = pread(image, bytes.data(), wanted, static_cast<off_t>(read_in.offset));
      if (got < 0) die("reading the image");
      reply(in, 0, bytes.data(), static_cast<std::size_t>(got));
      return;
    }
    case FUSE_WRITE: {
      fuse_write_in write_in{};
      std::memcpy(&write_in, body, sizeof write_in);
      const char* bytes = body + sizeof write_in;
      if (write_in.offset + write_in.size > image_size) {
        reply(in, ENOSPC, nullptr, 0);
        return;
      }
      log_request(disk_log::Kind::write, write_in.offset, bytes, write_in.size);
      if (pwrite(image, bytes, write_in.size, static_cast<off_t>(write_in.offset)) !=
          static_cast<ssize_t>(write_in.size)) {
        die("writing the image");
      }
      fuse_write_out out{};
      out.size = write_in.size;
      reply(in, out);
      return;
    }
    case FUSE_FSYNC:
      log_request(disk_log::Kind::fsync, 0, nullptr, 0);
      reply(in, 0, nullptr, 0);
      return;
    case FUSE_FLUSH:
      log_request(disk_log::Kind::flush, 0, nullptr, 0);
      reply(in, 0, nullptr, 0);
      return;
    case FUSE_READDIR:  // an empty listing: the file is found by its name
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_FSYNCDIR:
    case FUSE_ACCESS:
      reply(in, 0, nullptr, 0);
      return;
    case FUSE_STATFS: {
      fuse_statfs_out out{};
      out.st.bsize = kPageSize;
      out.st.frsize = kPageSize;
      out.st.namelen = 255;
      reply(in, out);
      return;
    }
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:  // every request is answered whole before the next is read
      return;
    default:  // xattrs, fallocate (the disk takes no discard), locks: the kernel stops asking
      reply(in, ENOSYS, nullptr, 0);
      return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: logging_disk IMAGE MOUNTPOINT LOG\n");
    return 2;
  }
  image = open(argv[1], O_RDWR | O_CLOEXEC);
  if (image < 0) die(argv[1]);
  struct stat image_status {};
  if (fstat(image, &image_status) != 0) die(argv[1]);
  image_size = static_cast<std::uint64_t>(image_status.st_size);
  log_file = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_file < 0) die(argv[3]);
  device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device < 0) die("/dev/fuse");
  const std::string options = "fd=" + std::to_string(device) +
                              ",rootmode=40000,user_id=0,group_id=0,allow_other";
  if (mount("logging_disk", argv[2], "fuse.logging_disk", MS_NOSUID | MS_NODEV,
            options.c_str()) != 0) {
    die("mounting");
  }
  std::vector<char> request(kMaxWrite + 2 * kPageSize);
  for (;;) {
    const ssize_t got = read(device, request.data(), request.size());
    if (got < 0) {
      if (errno == EINTR || errno == ENOENT || errno == EAGAIN) continue;
      if (errno == ENODEV) return 0;  // unmounted
      die("reading /dev/fuse");
    }
    if (static_cast<std::size_t>(got) < sizeof(fuse_in_header)) die("a short request");
    fuse_in_header in{};
    std::memcpy(&in, request.data(), sizeof in);
    serve(in, request.data() + sizeof in);
  }
}

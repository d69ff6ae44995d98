/* The least work the record rules allow: one write per record and per console line, 8 KiB block
 * reads, the probe, two opens with their locks, the unlink and the closes, and the same bytes as
 * framelabels, with no report, no listing and no event handling. Any failure ends it with status 1.
 * The benchmark checks its output against framelabels' byte for byte and measures framelabels
 * against it.
 *   -DSYNC    what the promise that no frame is lost needs: the sync of a scene that was appended
 *             to before its label file goes, and the directory's sync once a second and at the end
 *   -DRECORD  what the promise that no frame is appended twice needs: as each frame begins, the
 *             scene's record read and set (its length and a hash of its last 4 KiB, the label
 *             file's size and a hash of all its bytes), and removed after the directory's sync
 *
 * cc -O2 -DSYNC -DRECORD -o floor bench/floor.c
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

/* Reads start at kBlock and double while one record is longer than the block, up to kLargest. */
enum { kColumns = 200, kBlock = 8192, kLargest = 2 << 20 };

static const char kMarker[] = "This povray file contains only the labels";
static const char kBanner[] = " framelabels: frame label merger release 2026-12-22\r\n";
static const char kFinish[] = " Finished! Press ENTER to exit\r\n";

static void fail(void) { _exit(1); }

static void put(int fd, const char* bytes, size_t size) {
  if (write(fd, bytes, size) != (ssize_t)size) fail();
}

static int open_locked(const char* name) {
  const int fd = open(name, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail();
  struct flock whole = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0) fail();
  return fd;
}

/* One record: its first 200 bytes (after the CR removal) and whether it is a Ctrl-Z mark. */
struct Record {
  char columns[kColumns + 2];
  size_t length; /* bytes kept, at most 200 */
  size_t total;  /* bytes of the whole record */
  char last;     /* its last byte before the LF, for the CR removal */
};

struct Reader {
  int fd;
  char block[kLargest];
  size_t size; /* what the next read asks for */
  size_t at, end;
  int at_eof;
};

/* 1 with a record, 0 at the end of the file. */
static int next_record(struct Reader* in, struct Record* record) {
  record->length = record->total = 0;
  for (;;) {
    if (in->at == in->end) {
      if (in->at_eof) break;
      if (record->total >= in->size && in->size < kLargest) in->size *= 2;
      const ssize_t got = read(in->fd, in->block, in->size);
      if (got < 0) fail();
      if (got == 0) {
        in->at_eof = 1;
        break;
      }
      in->at = 0;
      in->end = (size_t)got;
    }
    const char* from = in->block + in->at;
    const size_t available = in->end - in->at;
    const char* lf = memchr(from, '\n', available);
    const size_t chunk = lf ? (size_t)(lf - from) : available;
    if (chunk > 0) {
      if (record->total < kColumns + 1) {
        size_t take = kColumns + 1 - record->total;
        if (take > chunk) take = chunk;
        memcpy(record->columns + record->total, from, take);
      }
      record->total += chunk;
      record->last = from[chunk - 1];
    }
    in->at += chunk;
    if (lf) {
      ++in->at;
      if (record->total > 0 && record->last == '\r') --record->total;
      record->length = record->total < kColumns ? record->total : kColumns;
      return 1;
    }
  }
  record->length = record->total < kColumns ? record->total : kColumns;
  return record->total > 0;
}

static int is_mark(const struct Record* record) {
  return record->total == 1 && record->columns[0] == 0x1A;
}

static int holds_marker(const struct Record* record) {
  /* Within the 200 blank-filled columns. */
  char line[kColumns];
  memcpy(line, record->columns, record->length);
  memset(line + record->length, ' ', kColumns - record->length);
  return memmem(line, kColumns, kMarker, sizeof kMarker - 1) != NULL;
}

static struct Reader in; /* not cleared per frame: only fd and the counters matter */

#ifdef RECORD
/* A 64-bit hash of the same kind and cost as framelabels': words of 8 bytes. */
static uint64_t mix(uint64_t state, const unsigned char* bytes, size_t size) {
  for (; size >= 8; bytes += 8, size -= 8) {
    uint64_t word;
    memcpy(&word, bytes, 8);
    state ^= word * 0x9E3779B97F4A7C15u;
    state = ((state << 31) | (state >> 33)) * 0xBF58476D1CE4E5B9u;
  }
  uint64_t last = 0;
  memcpy(&last, bytes, size);
  return (state ^ last) * 0x9E3779B97F4A7C15u;
}

static const char kRecord[] = "user.framelabels.append";

/* Before the marker search: the label file's first block read as the merge reads it, the rest
 * hashed and the file put back; the scene's last 4 KiB hashed; the record looked at and set. */
static void make_record(int scene) {
  char kept[64];
  if (fgetxattr(scene, kRecord, kept, sizeof kept) >= 0 || errno != ENODATA) fail();
  const ssize_t got = read(in.fd, in.block, in.size);
  if (got < 0) fail();
  in.end = (size_t)got;
  uint64_t label = mix(0, (const unsigned char*)in.block, in.end);
  struct stat attributes;
  if (fstat(in.fd, &attributes) != 0) fail();
  if ((off_t)in.end != attributes.st_size) {
    static char rest[65536];
    ssize_t more;
    while ((more = read(in.fd, rest, sizeof rest)) > 0) label = mix(label, (unsigned char*)rest, more);
    if (more < 0 || lseek(in.fd, (off_t)in.end, SEEK_SET) < 0) fail();
  }
  if (fstat(scene, &attributes) != 0) fail();
  char tail[4096];
  const off_t from = attributes.st_size > 4096 ? attributes.st_size - 4096 : 0;
  const ssize_t tail_size = attributes.st_size > 0 ? pread(scene, tail, sizeof tail, from) : 0;
  if (tail_size < 0) fail();
  char record[44] = "fLa2";
  const uint64_t numbers[5] = {(uint64_t)attributes.st_size,
                               mix(0, (unsigned char*)tail, (size_t)tail_size), 0,
                               (uint64_t)in.end, label};
  memcpy(record + 4, numbers, sizeof numbers);
  if (fsetxattr(scene, kRecord, record, sizeof record, 0) != 0) fail();
}
#endif

#ifdef SYNC
/* The frames whose records wait for the directory's sync, and when it was last made. */
static int first_waiting, last_waiting;
static struct timespec last_sync;

static void sync_directory(void) {
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0 || close(directory) != 0) fail();
  clock_gettime(CLOCK_MONOTONIC, &last_sync);
#ifdef RECORD
  char scene_name[] = "FRAME0000.pov";
  for (int frame = first_waiting; first_waiting > 0 && frame <= last_waiting; ++frame) {
    for (int digit = 8, value = frame; digit >= 5; --digit, value /= 10) {
      scene_name[digit] = (char)('0' + value % 10);
    }
    if (removexattr(scene_name, kRecord) != 0 && errno != ENODATA) fail();
  }
#endif
  first_waiting = last_waiting = 0;
}

static void deleted(int frame) {
  if (first_waiting == 0) first_waiting = frame;
  last_waiting = frame;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (now.tv_sec - last_sync.tv_sec > 1 ||
      (now.tv_sec - last_sync.tv_sec == 1 && now.tv_nsec >= last_sync.tv_nsec)) {
    sync_directory();
  }
}
#endif

static void merge(const char* label_name, int scene, int frame) {
  int written = 0;
  in.fd = open_locked(label_name);
  in.size = kBlock;
  in.at = in.end = 0;
  in.at_eof = 0;
#ifdef RECORD
  make_record(scene);
#endif
  struct Record record;
  for (;;) {
    if (!next_record(&in, &record) || is_mark(&record)) fail();
    if (holds_marker(&record)) break;
  }
  while (next_record(&in, &record) && !is_mark(&record)) {
    size_t length = record.length;
    while (length > 0 && record.columns[length - 1] == ' ') --length;
    record.columns[length] = '\r';
    record.columns[length + 1] = '\n';
    put(scene, record.columns, length + 2);
    written = 1;
  }
  /* The labels on the disk before their file goes, which is deleted while still held. */
#ifdef SYNC
  if (written && fdatasync(scene) != 0) fail();
#endif
  (void)written;
  if (unlink(label_name) != 0 || close(in.fd) != 0) fail();
#ifdef SYNC
  deleted(frame);
#endif
  (void)frame;
}

/* value right-aligned in width columns (zero-filled when zeros), written backwards from end. */
static void field(char* end, int width, int value, char fill) {
  for (int i = 0; i < width; ++i) {
    *--end = (value > 0 || i == 0) ? (char)('0' + value % 10) : fill;
    value /= 10;
  }
}

int main(void) {
#ifdef SYNC
  clock_gettime(CLOCK_MONOTONIC, &last_sync);
#endif
  put(STDOUT_FILENO, kBanner, sizeof kBanner - 1);
  char scene_name[] = "FRAME0000.pov";
  char label_name[] = "FRAME0000_TXT.pov";
  char frame_line[] = "           0 T FRAME0000.pov\r\n";
  char progress[] = " Dealing with index    0\r\n";
  for (int index = 1;; ++index) {
    if (index < 10000) {
      field(scene_name + 9, 4, index, '0');
      memcpy(label_name + 5, scene_name + 5, 4);
    } else {
      memcpy(scene_name + 5, "****", 4);
    }
    struct stat attributes;
    const int alive = index < 10000 && stat(scene_name, &attributes) == 0 &&
                      !S_ISDIR(attributes.st_mode);
    field(frame_line + 12, 12, index, ' ');
    frame_line[13] = alive ? 'T' : 'F';
    memcpy(frame_line + 15, scene_name, 13);
    put(STDOUT_FILENO, frame_line, sizeof frame_line - 1);
    if (!alive) {
      put(STDOUT_FILENO, kFinish, sizeof kFinish - 1);
      char byte;
      while (read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
      }
#ifdef SYNC
      /* The deletions on the disk too. */
      sync_directory();
#endif
      return 0;
    }
    field(progress + 24, 5, index, ' ');
    put(STDOUT_FILENO, progress, sizeof progress - 1);
    const int scene = open_locked(scene_name);
    merge(label_name, scene, index);
    if (close(scene) != 0) fail();
  }
}

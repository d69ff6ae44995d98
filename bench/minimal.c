/* The least work the record rules allow: the same system calls as framelabels (one write per
 * record and per console line, 8 KiB block reads, the probe, two opens with their locks, the sync
 * of a scene that was appended to, the unlink, closes, the sync of the directory at the end) and
 * the same bytes, with no report, no listing and no event handling. Any failure
 * ends it with status 1. The benchmark checks its output against framelabels' byte for byte and
 * measures framelabels against it.
 *
 * cc -O2 -o minimal bench/minimal.c
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

static void merge(const char* label_name, int scene) {
  int written = 0;
  in.fd = open_locked(label_name);
  in.size = kBlock;
  in.at = in.end = 0;
  in.at_eof = 0;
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
  if (written && fdatasync(scene) != 0) fail();
  if (unlink(label_name) != 0 || close(in.fd) != 0) fail();
}

/* value right-aligned in width columns (zero-filled when zeros), written backwards from end. */
static void field(char* end, int width, int value, char fill) {
  for (int i = 0; i < width; ++i) {
    *--end = (value > 0 || i == 0) ? (char)('0' + value % 10) : fill;
    value /= 10;
  }
}

int main(void) {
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
      /* The deletions on the disk too. */
      const int directory = open(".", O_RDONLY | O_DIRECTORY);
      if (directory < 0 || fsync(directory) != 0 || close(directory) != 0) fail();
      return 0;
    }
    field(progress + 24, 5, index, ' ');
    put(STDOUT_FILENO, progress, sizeof progress - 1);
    const int scene = open_locked(scene_name);
    merge(label_name, scene);
    if (close(scene) != 0) fail();
  }
}

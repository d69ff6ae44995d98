// disk_replay: the states a disk may be left in by a power cut, from logging_disk's log.
//
//   disk_replay plan LOG PHASES FROM_NS TO_NS CAP RANDOM SEED
//     prints one state a line: NAME, the count of records whose writes are all in (PREFIX), the
//     further writes in (EXTRA, comma-separated record numbers, or -), and what the cut falls in.
//     The cut lies between FROM_NS and TO_NS (the writes before FROM_NS are all on the disk).
//     PHASES has a line "START_NS END_NS KIND TEXT..." for each stretch of the logged run (a
//     frame, between frames, the folder's sync...); a record falls in the narrowest stretch
//     around its time, else in "between". The states: the disk at each flush (every write served
//     before it, none after), at most CAP of each kind, evenly spread; then RANDOM states cut
//     between two flushes, each a random nonempty subset of the writes served between them (what
//     a disk with a volatile cache may have kept of them), drawn from SEED, the kinds in turn.
//   disk_replay build LOG SIZE PREFIX EXTRA IMAGE
//     makes IMAGE in place (the same file, under the same loop device), SIZE bytes: zeros,
//     then the writes of the first PREFIX records and those named in EXTRA, in the order served.
#include "disk_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "disk_replay: %s\n", what.c_str());
  std::exit(2);
}

struct Record {
  disk_log::Header header;
  const char* bytes;  // a write's, inside the mapped log
};

// The log, mapped: it is read once per state, and the page cache holds it between states.
class Log {
 public:
  explicit Log(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(std::string(path) + ": " + std::strerror(errno));
    struct stat status {};
    if (fstat(fd, &status) != 0) die(std::string(path) + ": " + std::strerror(errno));
    size_ = static_cast<std::size_t>(status.st_size);
    if (size_ > 0) {
      void* mapped = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped == MAP_FAILED) die(std::string(path) + ": " + std::strerror(errno));
      data_ = static_cast<const char*>(mapped);
    }
    close(fd);
    std::size_t at = 0;
    while (at + sizeof(disk_log::Header) <= size_) {
      Record record{};
      std::memcpy(&record.header, data_ + at, sizeof record.header);
      at += sizeof record.header;
      if (record.header.kind == static_cast<std::uint32_t>(disk_log::Kind::write)) {
        if (record.header.length > size_ - at) break;  // cut short: the server was stopped
        record.bytes = data_ + at;
        at += record.header.length;
      }
      records_.push_back(record);
    }
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log() {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  }
  const std::vector<Record>& records() const { return records_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<Record> records_;
};

bool is(const Record& record, disk_log::Kind kind) {
  return record.header.kind == static_cast<std::uint32_t>(kind);
}

struct Phase {
  std::uint64_t start;
  std::uint64_t end;
  std::string kind;
  std::string text;
};

std::vector<Phase> read_phases(const char* path) {
  std::ifstream in(path);
  if (!in) die(std::string(path) + ": cannot be read");
  std::vector<Phase> phases;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Phase phase{};
    if (!(words >> phase.start >> phase.end >> phase.kind)) continue;
    std::getline(words >> std::ws, phase.text);
    phases.push_back(phase);
  }
  return phases;
}

const Phase& phase_at(const std::vector<Phase>& phases, std::uint64_t time) {
  static const Phase outside{0, 0, "between", "before or after the run"};
  const Phase* narrowest = &outside;
  for (const Phase& phase : phases) {
    if (phase.start <= time && time <= phase.end &&
        (narrowest == &outside || phase.end - phase.start < narrowest->end - narrowest->start)) {
      narrowest = &phase;
    }
  }
  return *narrowest;
}

std::uint64_t number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') die(std::string("not a number: ") + text);
  return value;
}

int plan(char** argv) {
  const Log log(argv[2]);
  const std::vector<Phase> phases = read_phases(argv[3]);
  const std::uint64_t from = number(argv[4]);
  const std::uint64_t to = number(argv[5]);
  const std::size_t cap = number(argv[6]);
  const std::size_t random_states = number(argv[7]);
  std::mt19937_64 random(number(argv[8]));
  const std::vector<Record>& records = log.records();

  // The cut's window: records [first, last); every write before first is on the disk.
  std::size_t first = 0;
  while (first < records.size() && records[first].header.time_ns < from) ++first;
  std::size_t last = first;
  while (last < records.size() && records[last].header.time_ns <= to) ++last;

  // The flushes inside, and the window's ends, which are states of the disk too.
  std::vector<std::size_t> flushes{first};
  std::size_t writes = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (is(records[i], disk_log::Kind::fsync)) flushes.push_back(i);
    if (is(records[i], disk_log::Kind::write)) ++writes;
  }
  flushes.push_back(last);
  flushes.erase(std::unique(flushes.begin(), flushes.end()), flushes.end());
  std::fprintf(stderr,
               "disk_replay: %zu writes and %zu flushes in the window, %zu records before\n",
               writes, flushes.size() - 2, first);

  const auto kind_of = [&](std::size_t i) -> const Phase& {
    const std::uint64_t time = i < last ? records[i].header.time_ns : to;
    return phase_at(phases, time);
  };
  // The kinds of stretch in the order the phases name them first; "between" is every other time.
  std::vector<std::string> kinds{"between"};
  for (const Phase& phase : phases) {
    if (std::find(kinds.begin(), kinds.end(), phase.kind) == kinds.end()) {
      kinds.push_back(phase.kind);
    }
  }
  for (const std::string& kind : kinds) {
    std::vector<std::size_t> chosen;
    for (std::size_t f : flushes) {
      if (kind_of(f).kind == kind) chosen.push_back(f);
    }
    const std::size_t count = chosen.size();
    if (count > cap) {
      std::vector<std::size_t> spread;
      for (std::size_t k = 0; k < cap; ++k) {
        spread.push_back(chosen[cap == 1 ? 0 : k * (count - 1) / (cap - 1)]);
      }
      chosen = spread;
    }
    std::fprintf(stderr, "disk_replay: %zu flush points %s, %zu of them replayed\n", count,
                 kind.c_str(), chosen.size());
    for (std::size_t f : chosen) {
      const std::size_t index = static_cast<std::size_t>(
          std::find(flushes.begin(), flushes.end(), f) - flushes.begin());
      std::printf("F%zu\t%zu\t-\tat flush point %zu of %zu, %s\n", f, f, index, flushes.size() - 1,
                  kind_of(f).text.c_str());
    }
  }

  // The writes between two flushes, by the kind of stretch they were served in.
  std::vector<std::vector<std::size_t>> writes_of(kinds.size());
  for (std::size_t i = first; i < last; ++i) {
    if (!is(records[i], disk_log::Kind::write)) continue;
    const auto kind = std::find(kinds.begin(), kinds.end(), kind_of(i).kind);
    writes_of[static_cast<std::size_t>(kind - kinds.begin())].push_back(i);
  }
  std::vector<std::size_t> present;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (!writes_of[k].empty()) present.push_back(k);
  }
  for (std::size_t r = 0; r < random_states && !present.empty(); ++r) {
    const std::vector<std::size_t>& candidates = writes_of[present[r % present.size()]];
    const std::size_t write = candidates[random() % candidates.size()];
    // The flushes around it: the cut came after the one before and before the one after.
    const auto after = std::upper_bound(flushes.begin(), flushes.end(), write);
    const std::size_t before = *(after - 1);
    std::vector<std::size_t> between;
    for (std::size_t i = before; i < *after; ++i) {
      if (is(records[i], disk_log::Kind::write)) between.push_back(i);
    }
    std::vector<std::size_t> kept;
    // A subset that is neither none nor all of them, where there are two or more.
    while (kept.empty() || (kept.size() == between.size() && between.size() > 1)) {
      kept.clear();
      for (std::size_t i : between) {
        if (random() % 2 == 0) kept.push_back(i);
      }
    }
    std::string extra;
    for (std::size_t i : kept) {
      if (!extra.empty()) extra += ',';
      extra += std::to_string(i);
    }
    std::printf("R%zu\t%zu\t%s\t%zu of the %zu writes after flush point %zu, %s\n", r, before,
                extra.c_str(), kept.size(), between.size(),
                static_cast<std::size_t>(after - 1 - flushes.begin()), kind_of(write).text.c_str());
  }
  return 0;
}

int build(char** argv) {
  const Log log(argv[2]);
  const std::uint64_t size = number(argv[3]);
  const std::size_t prefix = number(argv[4]);
  std::vector<std::size_t> extra;
  if (std::strcmp(argv[5], "-") != 0) {
    std::istringstream list(argv[5]);
    std::string item;
    while (std::getline(list, item, ',')) extra.push_back(number(item.c_str()));
  }
  std::sort(extra.begin(), extra.end());
  const std::vector<Record>& records = log.records();
  if (prefix > records.size()) die("the log has fewer records than the state names");
  const int image = open(argv[6], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (image < 0 || ftruncate(image, 0) != 0 || ftruncate(image, static_cast<off_t>(size)) != 0) {
    die(std::string(argv[6]) + ": " + std::strerror(errno));
  }
  // A write of zeros where nothing was written yet changes nothing in the fresh image: mkfs's
  // zeroing of a log is most of the bytes, and every state would write them again.
  std::map<std::uint64_t, std::uint64_t> written;  // start to end, disjoint
  const auto touches_written = [&](std::uint64_t start, std::uint64_t end) {
    auto next = written.upper_bound(start);
    if (next != written.begin() && std::prev(next)->second > start) return true;
    return next != written.end() && next->first < end;
  };
  const auto note_written = [&](std::uint64_t start, std::uint64_t end) {
    auto next = written.upper_bound(start);
    if (next != written.begin() && std::prev(next)->second >= start) {
      --next;
      start = next->first;
      end = std::max(end, next->second);
      next = written.erase(next);
    }
    while (next != written.end() && next->first <= end) {
      end = std::max(end, next->second);
      next = written.erase(next);
    }
    written.emplace(start, end);
  };
  const auto apply = [&](const Record& record) {
    if (!is(record, disk_log::Kind::write) || record.header.length == 0) return;
    const std::uint64_t start = record.header.offset;
    const std::uint64_t end = start + record.header.length;
    const bool zeros = record.bytes[0] == 0 &&
                       std::memcmp(record.bytes, record.bytes + 1, record.header.length - 1) == 0;
    if (zeros && !touches_written(start, end)) return;
    note_written(start, end);
    if (pwrite(image, record.bytes, record.header.length, static_cast<off_t>(start)) !=
        static_cast<ssize_t>(record.header.length)) {
      die(std::string(argv[6]) + ": " + std::strerror(errno));
    }
  };
  for (std::size_t i = 0; i < prefix; ++i) apply(records[i]);
  for (std::size_t i : extra) {
    if (i < prefix || i >= records.size()) die("a further write outside the log or the prefix");
    apply(records[i]);
  }
  if (close(image) != 0) die(std::string(argv[6]) + ": " + std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 9 && std::strcmp(argv[1], "plan") == 0) return plan(argv);
  if (argc == 7 && std::strcmp(argv[1], "build") == 0) return build(argv);
  std::fprintf(stderr,
               "usage: disk_replay plan LOG PHASES FROM_NS TO_NS CAP RANDOM SEED\n"
               "       disk_replay build LOG SIZE PREFIX EXTRA IMAGE\n");
  return 2;
}

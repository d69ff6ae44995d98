// Memory that cannot be had anywhere the run asks for it ends in the condition of no memory for
// the unit that asked, never in an exception that escapes the run. The test program's own
// allocation functions fail the one allocation a test arms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "failures/condition.h"
#include "record_fixture.h"
#include "record_files/text_unit.h"

namespace {

// The next allocation of at least this many bytes fails; 0: none.
std::atomic<std::size_t> failing_size{0};

}  // namespace

void* operator new(std::size_t size) {
  std::size_t armed = failing_size.load();
  if (armed != 0 && size >= armed && failing_size.compare_exchange_strong(armed, 0)) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// The pair of the allocation above, which takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using failures::Condition;

class OutOfMemory : public testing_support::RecordTest {};

// The unit's name, longer than any before it, is the memory an opening asks for.
TEST_F(OutOfMemory, AnOpeningWithoutMemoryForItsNameRaises98ForItsUnit) {
  const std::string long_name(150, 'n');
  struct Case {
    const char* name;
    bool appending;
    std::int32_t unit;
  } cases[] = {{"for reading", false, 11}, {"for appending", true, 10}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string file = long_name + std::to_string(row.unit);
    testing_support::write_file(file, "a\n");
    testing_support::expect_failure(
        [&] {
          failing_size = file.size();
          if (row.appending) {
            record_files::open_for_appending(row.unit, name(file));
          } else {
            record_files::open_for_reading(row.unit, name(file));
          }
        },
        Condition::NoBufferMemory, row.unit, path(file));
    EXPECT_EQ(failing_size.load(), 0u);  // the allocation was asked for, and failed
    EXPECT_TRUE(record_files::connected_units().all().empty());
  }
}

// The probe cannot fail, and a scene it took for missing would end the run as if it were merged.
TEST_F(OutOfMemory, AProbeWithoutMemoryRaises98) {
  const std::string file(190, 'p');
  testing_support::expect_failure(
      [&] {
        failing_size = file.size();
        record_files::file_exists(name(file));
      },
                                  Condition::NoBufferMemory, 10, path(file));
  EXPECT_EQ(failing_size.load(), 0u);
}

}  // namespace

#include "failures/io_failure.h"

namespace failures {

// Not inlined, so that exactly one frame of its own stands above the failing operation.
[[gnu::noinline]] void raise_failure(Condition condition, std::int32_t unit_number,
                                     std::string_view name, NameKind name_kind,
                                     platform::SystemError system_error) {
  throw IoFailure{condition, unit_number, FailureName(name), name_kind, system_error,
                  platform::capture_stack(1)};
}

}  // namespace failures

// A scratch directory that tests enter and leave, with helpers for file bytes.
#pragma once

#include <string>

namespace testing_support {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// Linux: name as the device: a device node of its own where the test may make one (root), so that the
// tool's lock on it is no other test's, else a link to it.
void make_device(const std::string& device, const std::string& name);

}  // namespace testing_support

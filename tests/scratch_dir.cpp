/*
 * Gives a test a fresh directory as its current directory for as long as the object lives, and
 * helpers that write, read or look for a file by path.
 */
#include "scratch_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/framelabels-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // Leave the directory before it is removed.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  // Tests take permissions away; give them back so the tree can go.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // This runs before the iterator steps into the entry, so a locked folder is open by the time
    // it is listed.
    chmod(entry.path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool exists(const std::string& path) {
  struct stat attributes {};
  // lstat does not follow links, so a dangling symbolic link exists too.
  return lstat(path.c_str(), &attributes) == 0;
}

}  // namespace testing_support

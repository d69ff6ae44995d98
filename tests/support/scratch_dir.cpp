/*
 * Gives a test a fresh directory as its working directory, so that relative names passed to the
 * helpers land there. The constructor makes and enters it; the destructor goes back and deletes
 * the tree. The working directory belongs to the whole process, so objects that overlap must end
 * in reverse order of their making.
 */
#include "scratch_dir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

ScratchDir::ScratchDir() {
  namespace fs = std::filesystem;
  std::mt19937_64 random(static_cast<std::uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("no scratch directory");
    const fs::path candidate =
        fs::temp_directory_path() / ("framelabels-" + std::to_string(random() % 1000000000));
    // False means the name is taken: path_ stays empty and the loop draws another number. Other
    // errors throw.
    if (fs::create_directory(candidate)) path_ = fs::canonical(candidate).string();
  }
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  namespace fs = std::filesystem;
  // Leave first, since Windows refuses to remove a process's current directory.
  fs::current_path(previous_);
  std::error_code ignored;
  // Tests take permissions away; give them back so the tree can go.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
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
  std::error_code ignored;
  // Looks at a link itself, not its target, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

#if !defined(_WIN32)
void make_device(const std::string& device, const std::string& name) {
  // A pseudo-terminal opens only through its own file system: a link to it.
  struct stat attributes {};
  // A refused mknod, as without root, falls through to the link below.
  if (device.rfind("/dev/pts/", 0) != 0 && stat(device.c_str(), &attributes) == 0 &&
      S_ISCHR(attributes.st_mode) && mknod(name.c_str(), S_IFCHR | 0666, attributes.st_rdev) == 0) {
    return;
  }
  std::filesystem::create_symlink(device, name);
}
#endif

}  // namespace testing_support

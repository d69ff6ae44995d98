// The merged example frames render with POV-Ray, and their labels show.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run_tool.h"
#include "scratch_dir.h"

namespace {

bool povray_installed() { return std::system("command -v povray >/dev/null 2>&1") == 0; }

struct Render {
  int status;
  std::string messages;
};

// Renders each scene to a small PPM image, all at once.
std::vector<Render> render(const std::vector<std::pair<std::string, std::string>>& scenes) {
  std::vector<FILE*> outputs;
  for (const auto& [scene, image] : scenes) {
    const std::string command = "povray +I" + scene + " +O" + image +
                                " +FP +W160 +H120 -D -V +A0.3 2>&1";
    outputs.push_back(popen(command.c_str(), "r"));
  }
  std::vector<Render> renders;
  for (FILE* output : outputs) {
    Render& result = renders.emplace_back(Render{-1, ""});
    if (output == nullptr) continue;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, output) != nullptr) result.messages += buffer;
    const int status = pclose(output);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return renders;
}

constexpr std::size_t kWidth = 160;
constexpr std::size_t kHeight = 120;

// The pixels of a binary PPM of 8-bit samples: its last width * height * 3 bytes, behind a
// header that may hold comments.
std::string pixels_of(const std::string& path) {
  const std::string bytes = testing_support::read_file(path);
  const std::size_t size = kWidth * kHeight * 3;
  return bytes.size() < size ? std::string() : bytes.substr(bytes.size() - size);
}

TEST(Render, MergedExampleFramesShowTheirLabels) {
  if (!povray_installed()) {
    // CI installs it, so there its absence is a fault of the set-up, not a reason to skip.
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "POV-Ray is not installed";
    GTEST_SKIP() << "POV-Ray is not installed (Debian packages povray povray-includes)";
  }
  testing_support::ScratchDir dir;
  // The frames as they are in alone/, and merged in merged/.
  std::filesystem::copy(EXAMPLE_FRAMES, "alone");
  std::filesystem::copy(EXAMPLE_FRAMES, "merged");
  const testing_support::ToolResult result =
      testing_support::run_tool(dir.path() + "/merged", "\n");
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::pair<std::string, std::string>> scenes;
  for (const char* folder : {"alone", "merged"}) {
    for (int frame = 1; frame <= 3; ++frame) {
      const std::string number = std::to_string(frame);
      scenes.emplace_back(std::string(folder) + "/FRAME000" + number + ".pov",
                          std::string(folder) + number + ".ppm");
    }
  }
  const std::vector<Render> renders = render(scenes);
  for (int frame = 1; frame <= 3; ++frame) {
    ASSERT_EQ(renders[frame - 1].status, 0) << renders[frame - 1].messages;
  }
  for (int frame = 1; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    const std::string number = std::to_string(frame);
    EXPECT_FALSE(testing_support::exists("merged/FRAME000" + number + "_TXT.pov"));
    const Render& merged = renders[3 + frame - 1];
    ASSERT_EQ(merged.status, 0) << merged.messages;
    EXPECT_EQ(merged.messages.find("Parse Error"), std::string::npos) << merged.messages;
    const std::string before = pixels_of("alone" + number + ".ppm");
    const std::string after = pixels_of("merged" + number + ".ppm");
    ASSERT_EQ(before.size(), kWidth * kHeight * 3);
    ASSERT_EQ(after.size(), before.size());
    // The labels stand in the top left quarter; count the pixels that changed there and
    // elsewhere.
    int inside = 0;
    int outside = 0;
    for (std::size_t pixel = 0; pixel < before.size() / 3; ++pixel) {
      const bool changed = before.compare(pixel * 3, 3, after, pixel * 3, 3) != 0;
      const bool top_left = pixel % kWidth < kWidth / 2 && pixel / kWidth < kHeight / 2;
      (top_left ? inside : outside) += changed ? 1 : 0;
    }
    EXPECT_GT(inside, 200) << "the labels do not show";
    EXPECT_LT(outside, 50) << "the labels changed the rest of the picture";
  }
}

}  // namespace

#include "wine_runner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "scratch_dir.h"

namespace testing_support {
namespace {

std::string helper() { return windows_build() + "/tests/framelabels_test_helper.exe"; }

bool wineserver(const char* option) {
  const std::string command =
      std::string(WINE_RUNNER) + " --server " + option + " </dev/null >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The wineserver, and the services that the first program it serves starts, keep the standard
// handles of that program until they end, seconds after the run. Started here before every run,
// kept and without the pipes, they let each run end when the tool does. Where
// FRAMELABELS_WINESERVER_KEPT is set, whoever set it started the server and its services so, for
// several test programs side by side (make test-windows), and stops it after the last.
class WineServer : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(windows_build().empty()) << "FRAMELABELS_WINDOWS_BUILD names no build";
    ASSERT_TRUE(exists(windows_build() + "/framelabels.exe"));
    if (kept()) return;
    wineserver("-p");  // refused when one runs already; that one serves
    const std::string first =
        std::string(WINE_RUNNER) + " '" + helper() + "' --describe 2 </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(first.c_str()), 0);
  }
  void TearDown() override {
    if (!kept()) wineserver("-k");
  }

 private:
  static bool kept() { return std::getenv("FRAMELABELS_WINESERVER_KEPT") != nullptr; }
};

[[maybe_unused]] ::testing::Environment* const kWineServer =
    ::testing::AddGlobalTestEnvironment(new WineServer);

// Ctrl+C is SIGINT to the wine process; the break and the close come as the system delivers
// them, through the control routine, raised by the test helper once the trigger file exists.
class WineRunner final : public Runner {
 public:
  std::string name() const override { return "wine"; }
  ToolOptions options() const override { return under_wine(); }
  ToolOptions options_for(Event event, const std::string& trigger) const override {
    if (event == Event::Interrupt) return under_wine();
    return under_wine({std::string("--event=") + (event == Event::Break ? "break" : "close") +
                       ":" + windows_path(trigger)});
  }
  void raise(RunningTool& tool, Event event, const std::string& trigger) const override {
    if (event == Event::Interrupt) {
      tool.send(SIGINT);
    } else {
      write_file(trigger, "");
    }
  }
  std::string shell_command() const override {
    return "'" + std::string(WINE_RUNNER) + "' '" + windows_build() + "/framelabels.exe'";
  }
  std::string enter() const override { return "\r\n"; }
  std::string path(const std::string& local) const override { return windows_path(local); }
  std::string system_line(const SystemError& error) const override {
    return "framelabels: " + system_text(error.windows_code);
  }
  std::string lines(const std::string& err) const override { return lines_of(err); }
  bool names_ignore_case() const override { return true; }
  bool slash_asks_for_help() const override { return true; }
};

}  // namespace

const std::string& windows_build() {
  static const std::string build =
      std::getenv("FRAMELABELS_WINDOWS_BUILD") == nullptr
          ? ""
          : std::filesystem::absolute(std::getenv("FRAMELABELS_WINDOWS_BUILD")).string();
  return build;
}

ToolOptions under_wine(const std::vector<std::string>& launcher) {
  return under_wine(launcher, windows_build() + "/framelabels.exe");
}

ToolOptions under_wine(const std::vector<std::string>& launcher, const std::string& exe) {
  ToolOptions options;
  options.command = {WINE_RUNNER};
  if (!launcher.empty()) {
    options.command.push_back(helper());
    options.command.insert(options.command.end(), launcher.begin(), launcher.end());
    options.command.push_back("--");
  }
  options.command.push_back(exe);
  return options;
}

std::string windows_path(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& character : windows) {
    if (character == '/') character = '\\';
  }
  return windows;
}

std::string system_text(unsigned code) {
  static std::map<unsigned, std::string> asked;
  const auto known = asked.find(code);
  if (known != asked.end()) return known->second;
  ToolOptions options;
  options.command = {WINE_RUNNER, helper(), "--describe", std::to_string(code)};
  return asked[code] = run_tool(".", "", options).out;
}

std::string lines_of(const std::string& err) {
  std::string lines;
  for (std::size_t at = 0; at < err.size(); ++at) {
    if (err[at] == '\r' && at + 1 < err.size() && err[at + 1] == '\n') continue;
    if (err[at] == '\n' && (at == 0 || err[at - 1] != '\r')) return "a bare LF in: " + err;
    lines += err[at];
  }
  return lines;
}

const Runner& wine_runner() {
  static const WineRunner runner;
  return runner;
}

const std::vector<const Runner*>& runners() {
  static const std::vector<const Runner*> all{&wine_runner()};
  return all;
}

}  // namespace testing_support

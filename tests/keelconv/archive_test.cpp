// The README's way of converting a large archive on one machine, run as it
// stands there on 2,000 copies of the sample pictures of every kind (the bad
// ones among them): its exit status, the summary lines and the one line per
// failed file must account for every input, so that a failure is easy to
// find again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kInputs = 2000;

// The shell commands of the README's code block marked for the one-machine
// form, a command per entry (a line ending in | or \ goes on).
std::vector<std::string> DocumentedCommands() {
  std::istringstream readme(ReadText(std::string(KEEL_SOURCE_DIR) + "/README.md"));
  std::string line;
  while (std::getline(readme, line) && line != "<!-- archive: one machine -->") {
  }
  std::getline(readme, line);
  EXPECT_EQ(line, "```sh") << "the README lost its one-machine archive block";
  std::vector<std::string> commands;
  std::string command;
  while (std::getline(readme, line) && line != "```") {
    command += line + "\n";
    const size_t end = line.find_last_not_of(' ');
    if (end != std::string::npos && (line[end] == '|' || line[end] == '\\')) continue;
    commands.push_back(command);
    command.clear();
  }
  return commands;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Stem(const std::string &path) { return fs::path(path).stem().string(); }

TEST(LargeArchive, OneMachineFormAccountsForEveryFile) {
  const std::vector<std::string> commands = DocumentedCommands();
  ASSERT_EQ(commands.size(), 5u) << "the block runs the batch, then shows status, summaries, warnings, failures";

  TempDir dir;
  std::vector<fs::path> samples;
  for (const char *kind : {"pict", "wpg", "pcx", "bmp"})
    for (const auto &e : fs::recursive_directory_iterator(std::string(KEEL_CORPUS) + "/" + kind))
      if (e.is_regular_file() && e.file_size() <= 256 * 1024) samples.push_back(e.path());
  std::sort(samples.begin(), samples.end());
  ASSERT_FALSE(samples.empty());
  // In folders, as an archive keeps them; numbered, so that no two share a name.
  std::set<std::string> inputs;
  for (size_t n = 0; n < kInputs; ++n) {
    const fs::path &s = samples[n % samples.size()];
    const std::string folder = "archive/" + s.parent_path().filename().string() + "/" + std::to_string(n % 7);
    fs::create_directories(dir / folder);
    const std::string name = folder + "/" + std::to_string(n) + "-" + s.filename().string();
    fs::copy_file(s, dir / name);
    inputs.insert(name);
  }

  // Each command's output apart, behind a line of its own that keeps the
  // command's status for the next.
  std::string script = "cd '" + dir.path() + "' || exit 99\n";
  for (const std::string &c : commands) script += c + "s=$?; echo '@@'; (exit $s)\n";
  const char *path = std::getenv("PATH");
  CommandResult r = RunCommand({"/bin/sh", "-c", script},
                               Environment{{"PATH", std::string(KEEL_BIN_DIR) + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::vector<std::string>> shown(1);
  for (const std::string &line : Lines(r.out)) {
    if (line == "@@") {
      shown.emplace_back();
    } else {
      shown.back().push_back(line);
    }
  }
  ASSERT_EQ(shown.size(), commands.size() + 1) << r.out;
  const std::vector<std::string> &status = shown[1], &summaries = shown[2], &warnings = shown[3],
                                 &failures = shown[4];

  std::set<std::string> converted;  // stems of the outputs
  for (const auto &e : fs::directory_iterator(dir / "converted")) {
    EXPECT_EQ(e.path().extension(), ".wmf") << e.path();
    converted.insert(Stem(e.path().string()));
  }

  // Every input is either converted or named by exactly one failure line.
  const std::regex failure("keelconv: (archive/[^:]+): .+");
  std::set<std::string> failed;
  for (const std::string &line : failures) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, failure)) << "not a failure naming its file: " << line;
    EXPECT_TRUE(inputs.count(m[1])) << line;
    EXPECT_TRUE(failed.insert(m[1]).second) << "named twice: " << line;
    EXPECT_EQ(converted.count(Stem(m[1])), 0u) << "failed, yet converted: " << line;
  }
  for (const std::string &input : inputs)
    EXPECT_TRUE(converted.count(Stem(input)) + failed.count(input) == 1) << input << " is not accounted for";
  ASSERT_FALSE(failed.empty()) << "the corpus has bad files; none failed";
  EXPECT_EQ(status, std::vector<std::string>{"123"}) << "xargs says that some failed";

  // The summaries add up to the same counts.
  const std::regex summary("keelconv: ([0-9]+) converted, ([0-9]+) failed, [0-9.]+ s");
  size_t summedConverted = 0, summedFailed = 0;
  ASSERT_FALSE(summaries.empty());
  for (const std::string &line : summaries) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, summary)) << line;
    summedConverted += std::stoul(m[1]);
    summedFailed += std::stoul(m[2]);
  }
  EXPECT_EQ(summedConverted, converted.size());
  EXPECT_EQ(summedFailed, failed.size());
  for (const std::string &line : warnings)
    EXPECT_EQ(line.rfind("keelconv: warning: archive/", 0), 0u) << line;
}

}  // namespace

// A large batch of every format at once, as many jobs as processors: every
// good input is converted exactly as it is on its own, every bad one is
// reported on one line naming it, nothing is missing or left over in the
// output folder, and the summary line counts both.  The inputs are the
// sample files copied under numbered names until there are enough of them
// (KEEL_LOAD_INPUTS, default 400; the full run uses 2000 or more).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string Keelconv() { return std::string(KEEL_BIN_DIR) + "/keelconv"; }

std::string Stem(const std::string &name) {
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string Extension(const std::string &target) {
  return target == "wmf" ? ".wmf" : target == "pict" ? ".pct" : ".wpg";
}

struct Source {
  fs::path path;
  bool good = false;
  Bytes output;                    // what converting it alone gives
  std::vector<std::string> lines;  // and what it says, its name as "@"
};

void Replace(std::string &line, const std::string &what, const std::string &by) {
  for (size_t at = line.find(what); at != std::string::npos; at = line.find(what, at + by.size()))
    line.replace(at, what.size(), by);
}

// The lines of a program's standard error that name the input, with its
// name replaced by "@" and the output's by "#", sorted.
std::vector<std::string> LinesNaming(const std::string &err, const std::string &input, const std::string &output) {
  std::vector<std::string> found;
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(input + ":") == std::string::npos) continue;
    Replace(line, input, "@");
    Replace(line, output, "#");
    found.push_back(line);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// One batch: the inputs of one target format.
void RunBatch(const std::string &target, const std::vector<fs::path> &folders, size_t wanted) {
  TempDir dir;
  const std::string in = dir / "in", out = dir / "out", alone = dir / "alone";
  fs::create_directories(in);
  fs::create_directories(alone);

  std::vector<Source> sources;
  for (const fs::path &folder : folders)
    for (const auto &e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && e.file_size() <= 256 * 1024) sources.push_back(Source{e.path(), false, {}, {}});
  std::sort(sources.begin(), sources.end(), [](const Source &a, const Source &b) { return a.path < b.path; });
  ASSERT_FALSE(sources.empty());

  // What each sample gives converted on its own.
  size_t goodSources = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    Source &s = sources[i];
    std::string output = alone + "/" + std::to_string(i) + ".out";
    CommandResult r = RunCommand({Keelconv(), "--to", target, s.path.string(), output});
    s.good = r.status == 0;
    s.lines = LinesNaming(r.err, s.path.string(), output);
    if (s.good) {
      s.output = ReadFile(output);
      ++goodSources;
    } else {
      EXPECT_FALSE(s.lines.empty()) << s.path << " failed without saying so";
    }
  }
  ASSERT_GT(goodSources, 0u);

  // Copies under numbered names until there are enough inputs.
  std::vector<std::string> args{Keelconv(), "--to", target, "-o", out, "-j",
                                std::to_string(std::max(2u, std::thread::hardware_concurrency()))};
  std::map<std::string, const Source *> byStem;  // output stem -> its sample
  std::map<std::string, std::string> inputOf;    // output stem -> the input's path
  for (size_t n = 0; n < std::max(wanted, sources.size()); ++n) {
    const Source &s = sources[n % sources.size()];
    std::string number = std::to_string(n);
    std::string name = std::string(number.size() < 5 ? 5 - number.size() : 0, '0') + number + "-" +
                       s.path.filename().string();
    fs::copy_file(s.path, in + "/" + name);
    args.push_back(in + "/" + name);
    byStem[Stem(name)] = &s;
    inputOf[Stem(name)] = in + "/" + name;
  }

  CommandResult r = RunCommand(args);
  size_t good = 0, bad = 0;
  for (const auto &[stem, s] : byStem) (s->good ? good : bad) += 1;
  EXPECT_EQ(r.status, bad == 0 ? 0 : 1);

  // The folder holds exactly the outputs of the good inputs, each as made alone.
  std::set<std::string> found;
  for (const auto &e : fs::directory_iterator(out)) found.insert(e.path().filename().string());
  for (const auto &[stem, s] : byStem) {
    std::string name = stem + Extension(target);
    if (s->good) {
      EXPECT_TRUE(found.erase(name) == 1) << name << " is missing";
      EXPECT_EQ(ReadFile(out + "/" + name), s->output) << name << " differs from its conversion alone";
    } else {
      EXPECT_EQ(found.count(name), 0u) << name << " left after a failure";
    }
  }
  EXPECT_TRUE(found.empty()) << "left over in the output folder: " << *found.begin();

  // Each input says what its sample says alone (a failure on one line
  // naming it), and the summary comes last.
  for (const auto &[stem, s] : byStem)
    EXPECT_EQ(LinesNaming(r.err, inputOf[stem], out + "/" + stem + Extension(target)), s->lines) << stem;
  std::string last = r.err;
  while (!last.empty() && last.back() == '\n') last.pop_back();
  last = last.substr(last.find_last_of('\n') + 1);
  EXPECT_EQ(last.rfind("keelconv: " + std::to_string(good) + " converted, " + std::to_string(bad) + " failed, ", 0), 0u)
      << "summary: " << last;
}

size_t Wanted() {
  const char *env = std::getenv("KEEL_LOAD_INPUTS");
  return env ? std::strtoul(env, nullptr, 10) : 400;
}

std::string Corpus(const std::string &rel) { return std::string(KEEL_CORPUS) + "/" + rel; }

TEST(BatchLoad, PicturesOfEveryKindToMetafiles) {
  RunBatch("wmf", {Corpus("pict"), Corpus("wpg"), Corpus("pcx"), Corpus("bmp")}, Wanted());
}

TEST(BatchLoad, MetafilesToEveryExportFormat) {
  for (const char *target : {"pict", "wpg", "wpg2"}) {
    SCOPED_TRACE(target);
    RunBatch(target, {Corpus("wmf")}, Wanted() / 3);
  }
}

}  // namespace

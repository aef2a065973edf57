// Small helpers the tests share: a scratch folder, whole-file reads and
// writes, and running a command.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A fresh folder under TMPDIR, removed with everything in it at the end
// unless kept (to look at what a failing test wrote).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

bool FileExists(const std::string &path);
Bytes ReadFile(const std::string &path);
std::string ReadText(const std::string &path);
void WriteFile(const std::string &path, const Bytes &bytes);
void WriteText(const std::string &path, const std::string &text);

// Rows of `stride` bytes in the other order: a bottom-up DIB stores the rows
// a picture gives top first from the last to the first.
Bytes RowsReversed(const Bytes &rows, size_t stride);

struct CommandResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};
// Runs argv[0] with the arguments (no shell), optional standard input.
CommandResult RunCommand(const std::vector<std::string> &argv, const std::string &input = "");

// Variables set for the command only; an empty value removes the variable,
// so that nothing of the test's own environment leaks into the command.
using Environment = std::map<std::string, std::string>;
CommandResult RunCommand(const std::vector<std::string> &argv, const Environment &env,
                         const std::string &input = "");

// The command run as the unprivileged user nobody (through setpriv), for
// tests of what an ordinary user may do; empty when this process cannot
// drop privileges (it is not root, or setpriv is missing).
std::vector<std::string> AsNobody(std::vector<std::string> argv);
// nobody's user and group ids, for giving it files to work on.
unsigned NobodyUid();
unsigned NobodyGid();

// A tmpfs of `kilobytes` and `inodes` mounted on a fresh folder for the
// test, unmounted at the end; mounted() is false where mounting is not
// allowed.
class SmallDisk {
 public:
  SmallDisk(unsigned kilobytes, unsigned inodes);
  ~SmallDisk();
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  bool mounted() const { return mounted_; }
  const std::string &path() const { return folder_.path(); }
  std::string operator/(const std::string &name) const { return folder_ / name; }
  // Fills what is left of its blocks (and, when asked, of its inodes).
  void Fill(bool inodesToo = false) const;

 private:
  TempDir folder_;
  bool mounted_ = false;
};

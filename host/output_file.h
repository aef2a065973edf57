// The output side of a conversion: where the picture really goes, the
// private folder beside it that the filter writes in, and the messages that
// name what went wrong with a file.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

std::string FolderOf(const std::string &path);
std::string BaseOf(const std::string &path);
bool SameFile(const std::string &a, const std::string &b);

// The system's reason in the words a user expects for a file being made.
std::string Cause(int err);
// "a folder", "a named pipe (FIFO)", "a device", ...
const char *KindOf(mode_t mode);

// The mode, owner and group the finished output is to have: those of the
// file it replaces, else a new file's.
struct OutputAttributes {
  mode_t mode = 0666;
  bool replaces = false;
  uid_t owner = 0;
  gid_t group = 0;
};

// Where the output really goes (a symbolic link leads to the file it names)
// and the attributes it is to have.  An existing output must be a regular
// file: a folder, a pipe or a device is never replaced by a picture.  False
// with the message in *why when the output is refused.
bool PlanOutput(const std::string &output, mode_t umask, std::string *target, OutputAttributes *attributes,
                std::string *why);

// A fresh empty file in `folder`, named after `base`; its path, or nothing
// with the errno in *err.
std::optional<std::string> MakeTemporary(const std::string &folder, const std::string &base, int *err);

// The name the filter writes under: a file in a folder of our own, made
// beside the output so that the finished file is renamed over it on the
// same file system.
std::optional<std::string> MakePrivateOutput(const std::string &folder, const std::string &base, int *err);

// Removes a temporary file (and the folder of its own it may have) when it
// goes out of scope, however the conversion ended.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(std::string path, bool ownFolder) : path_(std::move(path)), ownFolder_(ownFolder) {}
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  TemporaryFile &operator=(TemporaryFile &&other) noexcept;
  // In the filter's process: the parent cleans up.
  void Release() { path_.clear(); }

 private:
  std::string path_;
  bool ownFolder_ = false;
};

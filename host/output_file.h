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

// `text` with every control character (and every byte that is no part of
// valid UTF-8) written as an escape, \n, \t, \r or \xHH, so that a file
// name cannot move the cursor, clear the screen or end a message's line.
std::string Printable(const std::string &text);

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

// Just before the finished file takes the name: false with the message
// when what stands at `target` now is no longer a regular file (or nothing).
bool StillReplaceable(const std::string &output, const std::string &target, std::string *why);

// The name the filter writes under: a file in a folder of our own, made
// beside the output so that the finished file is renamed over it on the
// same file system; the folder stays locked through `lock` while the
// conversion runs.
struct PrivateOutput {
  std::string path;
  int lock = -1;
};
std::optional<PrivateOutput> MakePrivateOutput(const std::string &folder, const std::string &base, int *err);
// A private folder that serves one conversion after another in one process
// (a batch's job), named ".keelconv-PID-XXXXXX" and locked as the single
// conversion's; each conversion removes its own files from it, and the
// folder goes with Remove (a killed process leaves it to the next run).
class PrivateFolder {
 public:
  // Whether the private output of an output in `folder` can be made here.
  bool Serves(const std::string &folder) const { return path_.empty() || folder == parent_; }
  // A fresh empty file for the output named `base`, the folder made when
  // there is none yet; its name fits the filters' 255 bytes (else "out").
  std::optional<std::string> FileFor(const std::string &folder, const std::string &base, int *err);
  void Remove();

 private:
  std::string parent_, path_;
  int lock_ = -1;
};

// A fresh empty file beside the private output, for the filter's input when
// the host hands it a prepared copy.
std::optional<std::string> MakeCompanion(const std::string &privateOutput, int *err);
// The same under `name`, which must not be the private output's own.
std::optional<std::string> MakeCompanion(const std::string &privateOutput, const std::string &name, int *err);

// Removes from `folder` the private folders of conversions whose process
// is gone (killed, so that it could not clean up) and that no filter
// process still holds.
void RemoveStalePrivateFolders(const std::string &folder);

// Removes a temporary file (and the folder of its own it may have) when it
// goes out of scope, however the conversion ended.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(std::string path, bool ownFolder, int lock = -1)
      : path_(std::move(path)), ownFolder_(ownFolder), lock_(lock) {}
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  TemporaryFile &operator=(TemporaryFile &&other) noexcept;
  // In the filter's process: the parent cleans up (the lock stays held
  // until this process ends too).
  void Release() { path_.clear(); }

 private:
  std::string path_;
  bool ownFolder_ = false;
  int lock_ = -1;
};

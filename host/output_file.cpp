#include "output_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

std::string Printable(const std::string &text) {
  std::string out;
  auto escape = [&](unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) escape(c);
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole UTF-8 sequence passes, unless it is a C1 control (U+0080 to
    // U+009F, which terminals also obey).
    size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool whole = length != 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (!whole || c1 || c >= 0xF5) {
      escape(c);
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string Cause(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return "no such folder";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "read-only file system";
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large for the file system or the size limit";
    case EIO: return "input/output error";
    default: {
      std::string text = std::strerror(err);
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

const char *KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

bool PlanOutput(const std::string &output, mode_t umask, std::string *target, OutputAttributes *attributes,
                std::string *why) {
  struct stat st;
  *target = output;
  attributes->mode = 0666 & ~umask;
  if (::lstat(output.c_str(), &st) != 0) return true;  // a new file; its folder is judged on creation
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(output.c_str(), resolved) == nullptr) {
      *why = output + ": a symbolic link to nothing (" + Cause(errno) + "); it is left alone";
      return false;
    }
    *target = resolved;
    if (::stat(resolved, &st) != 0) return true;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = output + ": exists and is " + KindOf(st.st_mode) + ", not a regular file; it is left alone";
    return false;
  }
  // The rename that replaces the file would ignore its mode: a file its
  // user may not write is refused as cp refuses it (root may, as with cp).
  if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) {
    *why = output + ": permission denied (the file is not writable); it is left alone";
    return false;
  }
  // A setuid or setgid bit belonged to the program that was there; the
  // picture does not inherit it.
  attributes->mode = st.st_mode & 0777;
  attributes->replaces = true;
  attributes->owner = st.st_uid;
  attributes->group = st.st_gid;
  return true;
}

bool StillReplaceable(const std::string &output, const std::string &target, std::string *why) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  *why = output + ": became " + KindOf(st.st_mode) + " during the conversion; it is left alone";
  return false;
}

namespace {

constexpr const char *kPrivateTag = ".keelconv-";
// The longest name of a file the conversion keeps beside the output in its
// private folder: the input's placeable copy.
constexpr size_t kLongestCompanion = 14;

// The pid in a private folder's name ".BASE.keelconv-PID-XXXXXX", or 0.
pid_t PrivateFolderPid(const char *name) {
  std::string n = name;
  size_t tag = n.rfind(kPrivateTag);
  if (n.empty() || n[0] != '.' || tag == std::string::npos) return 0;
  size_t at = tag + std::strlen(kPrivateTag);
  size_t dash = n.find('-', at);
  if (dash == std::string::npos || dash == at || dash > at + 9 || n.size() != dash + 7) return 0;
  long pid = 0;
  for (size_t i = at; i < dash; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(n[i]))) return 0;
    pid = pid * 10 + (n[i] - '0');
  }
  return static_cast<pid_t>(pid);
}

// A fresh folder of our own from the mkdtemp `pattern`, locked through
// *lock; false with the errno in *err.
bool MakeLockedFolder(std::string *pattern, int *lock, int *err) {
  if (::mkdtemp(pattern->data()) == nullptr) {  // mode 0700
    *err = errno;
    return false;
  }
  *lock = ::open(pattern->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (*lock < 0 || ::flock(*lock, LOCK_EX) != 0) {
    *err = errno;
    if (*lock >= 0) ::close(*lock);
    *lock = -1;
    ::rmdir(pattern->c_str());
    return false;
  }
  return true;
}

bool MakeEmptyFile(const std::string &path, int *err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = errno;
    return false;
  }
  ::close(fd);
  return true;
}

// Whether a file of the private folder `folderPath` fits the filters'
// names of at most 255 bytes, with room for every companion.
bool FitsInFolder(const std::string &folderPath, const std::string &file) {
  return folderPath.size() + 1 + std::max(file.size(), kLongestCompanion) <= 255;
}

}  // namespace

// The filter deletes and creates the file by its name; in a folder only we
// may enter, no one can slip anything in under it.  The folder is locked as
// long as this process or the filter's lives, and its name carries our pid:
// a later run knows a folder whose maker is gone, and whose lock no one
// holds, for one left by a killed conversion.  The filters take names of at
// most 255 bytes.
std::optional<PrivateOutput> MakePrivateOutput(const std::string &folder, const std::string &base, int *err) {
  std::string parent = folder == "/" ? "" : folder;
  std::string tag = kPrivateTag + std::to_string(::getpid()) + "-XXXXXX";
  std::string pattern = parent + "/." + base + tag;
  std::string file = base;
  if (!FitsInFolder(pattern, file)) {
    pattern = parent + "/" + tag;
    file = "out";
  }
  if (!FitsInFolder(pattern, file)) {
    *err = ENAMETOOLONG;
    return std::nullopt;
  }
  int lock = -1;
  if (!MakeLockedFolder(&pattern, &lock, err)) return std::nullopt;
  std::string path = pattern + "/" + file;
  if (!MakeEmptyFile(path, err)) {
    ::close(lock);
    ::rmdir(pattern.c_str());
    return std::nullopt;
  }
  return PrivateOutput{path, lock};
}

// Made once for the many conversions of one process, so that each costs
// a file in it and not a folder of its own in the output's folder, which
// all of a batch's jobs would otherwise take turns to change.
std::optional<std::string> PrivateFolder::FileFor(const std::string &folder, const std::string &base, int *err) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (path_.empty()) {
      std::string pattern = (folder == "/" ? "" : folder) + "/" + kPrivateTag + std::to_string(::getpid()) + "-XXXXXX";
      if (!MakeLockedFolder(&pattern, &lock_, err)) return std::nullopt;
      parent_ = folder;
      path_ = pattern;
    }
    std::string file = FitsInFolder(path_, base) ? base : "out";
    if (!FitsInFolder(path_, file)) {
      *err = ENAMETOOLONG;
      return std::nullopt;
    }
    std::string path = path_ + "/" + file;
    if (MakeEmptyFile(path, err)) return path;
    // Removed under us: a folder of our own is made again, once.
    if (*err != ENOENT) return std::nullopt;
    Remove();
  }
  return std::nullopt;
}

void PrivateFolder::Remove() {
  if (!path_.empty()) ::rmdir(path_.c_str());
  if (lock_ >= 0) ::close(lock_);
  path_.clear();
  parent_.clear();
  lock_ = -1;
}

std::optional<std::string> MakeCompanion(const std::string &privateOutput, int *err) {
  return MakeCompanion(privateOutput, BaseOf(privateOutput) == "input.wmf" ? "input-copy.wmf" : "input.wmf", err);
}

std::optional<std::string> MakeCompanion(const std::string &privateOutput, const std::string &name, int *err) {
  std::string path = FolderOf(privateOutput) + "/" + name;
  if (!MakeEmptyFile(path, err)) return std::nullopt;
  return path;
}

void RemoveStalePrivateFolders(const std::string &folder) {
  DIR *d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  int dfd = ::dirfd(d);
  while (dirent *e = ::readdir(d)) {
    pid_t pid = PrivateFolderPid(e->d_name);
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    int fd = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    bool ours = ::fstat(fd, &st) == 0 && (st.st_uid == ::geteuid() || ::geteuid() == 0);
    // A filter process of the dead one may still be finishing: it holds the lock.
    if (!ours || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    if (DIR *inner = ::fdopendir(::dup(fd))) {
      while (dirent *f = ::readdir(inner))
        if (std::strcmp(f->d_name, ".") != 0 && std::strcmp(f->d_name, "..") != 0) ::unlinkat(fd, f->d_name, 0);
      ::closedir(inner);
    }
    ::unlinkat(dfd, e->d_name, AT_REMOVEDIR);
    ::close(fd);
  }
  ::closedir(d);
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    if (ownFolder_) ::rmdir(FolderOf(path_).c_str());
  }
  if (lock_ >= 0) ::close(lock_);
}

TemporaryFile &TemporaryFile::operator=(TemporaryFile &&other) noexcept {
  std::swap(path_, other.path_);
  std::swap(ownFolder_, other.ownFolder_);
  std::swap(lock_, other.lock_);
  return *this;
}

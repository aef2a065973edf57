#include "output_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

std::optional<std::string> MakeTemporary(const std::string &folder, const std::string &base, int *err) {
  std::string pattern = (folder == "/" ? "" : folder) + "/" + base + ".keelconv-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = errno;
    return std::nullopt;
  }
  ::close(fd);
  return std::string(name.data());
}

// The filter deletes and creates the file by its name;
// in a folder only we may enter, no one can slip anything in under it.
// The filters take names of at most 255 bytes.
std::optional<std::string> MakePrivateOutput(const std::string &folder, const std::string &base, int *err) {
  std::string parent = folder == "/" ? "" : folder;
  std::string pattern = parent + "/." + base + ".keelconv-XXXXXX";
  std::string file = base;
  if (pattern.size() + 1 + file.size() > 255) {
    pattern = parent + "/.keelconv-XXXXXX";
    file = "out";
  }
  if (pattern.size() + 1 + file.size() > 255) {
    *err = ENAMETOOLONG;
    return std::nullopt;
  }
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {  // mode 0700
    *err = errno;
    return std::nullopt;
  }
  std::string path = std::string(name.data()) + "/" + file;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = errno;
    ::rmdir(name.data());
    return std::nullopt;
  }
  ::close(fd);
  return path;
}

TemporaryFile::~TemporaryFile() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  if (ownFolder_) ::rmdir(FolderOf(path_).c_str());
}

TemporaryFile &TemporaryFile::operator=(TemporaryFile &&other) noexcept {
  std::swap(path_, other.path_);
  std::swap(ownFolder_, other.ownFolder_);
  return *this;
}

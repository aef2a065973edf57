#include "kernel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Handles are 1-based indices into this table, so that 0 stays "no block"
// exactly as GlobalAlloc's failure value.
struct Block {
  void *data = nullptr;
  uint32_t size = 0;
  uint16_t locks = 0;
  bool used = false;
};

// Initialised before any code runs (no guard on every lock and unlock), so
// a library's own start-up may allocate too.
constinit std::vector<Block> gBlocks;
std::vector<Block> &Blocks() { return gBlocks; }

// A test switch: counts the calls it watches, and makes the n-th one from
// when it was armed fail.  The environment can arm it at load time, so a
// test reaches a failure inside a child process too.
struct FailureSwitch {
  explicit FailureSwitch(const char *variable) {
    const char *env = std::getenv(variable);
    countdown = env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 0u;
  }
  bool Fails() {
    ++calls;
    if (countdown == 0) return false;
    return --countdown == 0;
  }
  uint32_t countdown = 0;
  uint32_t calls = 0;
};

FailureSwitch gAllocationSwitch("KEEL_FAIL_ALLOCATION");
FailureSwitch gWriteSwitch("KEEL_FAIL_WRITE");

bool AllocationRefused() { return gAllocationSwitch.Fails(); }
bool DiskFillsUp() { return gWriteSwitch.Fails(); }

Block *Lookup(HGLOBAL mem) {
  auto &blocks = Blocks();
  if (mem == 0 || mem > blocks.size()) return nullptr;
  Block &b = blocks[mem - 1u];
  return b.used ? &b : nullptr;
}

// The platform's blocks are at most 16 MB; anything larger is refused the
// same way as exhausted memory.
constexpr uint32_t kLargestBlock = 0x00FF0000;

int PosixFd(HFILE file) { return static_cast<int>(file); }

// What the system said about the last file call that failed: the platform
// had no such thing, but a host that reports a failed conversion wants to
// name the cause (a full disk, a read-only file system) rather than guess it.
int gLastFileErrno = 0;
const char *gLastFileCall = "";

void NoteFailure(const char *call) {
  gLastFileErrno = errno;
  gLastFileCall = call;
}

// Regular files keep their position here and are read and written with
// pread and pwrite, so that a seek (or asking for the position, or the size)
// costs no system call; small reads come from a block read ahead around
// them.  Writes go through at once, exactly as asked, so what reaches the
// disk and when a full disk shows are as without it.  Anything but a regular
// file (a pipe, a device) uses the system's own position and calls.
struct TrackedFile {
  int64_t position = 0;
  int64_t cacheStart = 0;
  uint32_t cacheLength = 0;
  uint32_t cacheGeneration = 0;  // gWrites when the block was read
  std::vector<uint8_t> cache;
};

enum class FileKind : uint8_t { kUnknown, kPlain, kTracked };

struct FileSlot {
  FileKind kind = FileKind::kUnknown;
  TrackedFile tracked;
};

constexpr uint32_t kReadBlock = 32 * 1024;
// Reads at least this large go straight to the caller's buffer.
constexpr uint32_t kDirectRead = kReadBlock / 4;

constinit std::vector<FileSlot> gFiles;
// Counts every write and truncation of any file: a block read before one of
// them may hold bytes that have changed since (the file may be open twice).
uint32_t gWrites = 0;

void ForgetFile(int fd) {
  if (fd >= 0 && static_cast<size_t>(fd) < gFiles.size()) gFiles[static_cast<size_t>(fd)] = FileSlot{};
}

// The position this library keeps for fd, or null when the system's is used.
TrackedFile *Tracked(HFILE file) {
  const int fd = PosixFd(file);
  if (fd < 0) return nullptr;
  if (static_cast<size_t>(fd) >= gFiles.size()) gFiles.resize(static_cast<size_t>(fd) + 1);
  FileSlot &slot = gFiles[static_cast<size_t>(fd)];
  if (slot.kind == FileKind::kUnknown) {
    struct stat st;
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      slot.kind = FileKind::kTracked;
      slot.tracked.position = here;
    } else {
      slot.kind = FileKind::kPlain;
    }
  }
  return slot.kind == FileKind::kTracked ? &slot.tracked : nullptr;
}

// pread until n bytes or the end of the file; -1 on an error.
ssize_t ReadAt(int fd, uint8_t *p, size_t n, int64_t at) {
  size_t done = 0;
  while (done < n) {
    ssize_t k = ::pread(fd, p + done, n - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
    if (k < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (k == 0) break;
    done += static_cast<size_t>(k);
  }
  return static_cast<ssize_t>(done);
}

uint16_t TrackedRead(HFILE file, TrackedFile &t, uint8_t *p, uint16_t count) {
  const int fd = PosixFd(file);
  if (count >= kDirectRead) {
    ssize_t n = ReadAt(fd, p, count, t.position);
    if (n < 0) {
      NoteFailure("_lread");
      return 0xFFFF;
    }
    t.position += n;
    return static_cast<uint16_t>(n);
  }
  size_t done = 0;
  while (done < count) {
    const bool cached = t.cacheGeneration == gWrites && t.position >= t.cacheStart &&
                        t.position < t.cacheStart + t.cacheLength;
    if (!cached) {
      // A reader stepping backwards gets the block that ends with what it
      // asks for, one going forwards the block that starts there.
      int64_t start = t.position;
      if (t.cacheLength > 0 && t.position < t.cacheStart && t.cacheStart - t.position < kReadBlock)
        start = std::max<int64_t>(0, t.position + (count - done) - kReadBlock);
      t.cache.resize(kReadBlock);
      ssize_t n = ReadAt(fd, t.cache.data(), kReadBlock, start);
      if (n < 0) {
        t.cacheLength = 0;
        NoteFailure("_lread");
        return 0xFFFF;
      }
      t.cacheStart = start;
      t.cacheLength = static_cast<uint32_t>(n);
      t.cacheGeneration = gWrites;
      if (t.position >= t.cacheStart + t.cacheLength) break;  // the end of the file
    }
    const size_t at = static_cast<size_t>(t.position - t.cacheStart);
    const size_t take = std::min<size_t>(count - done, t.cacheLength - at);
    std::memcpy(p + done, t.cache.data() + at, take);
    done += take;
    t.position += static_cast<int64_t>(take);
  }
  return static_cast<uint16_t>(done);
}

// Writes count bytes through `put(bytes, n, done)` (the system's write at
// the right place): a disk that took part of the data and then filled up
// shows as a short count, as on the platform; one that took nothing is a
// failure.
template <typename Put>
uint16_t WriteAll(Put put, const uint8_t *p, uint16_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = put(p + done, count - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteFailure("_lwrite");
      if (done == 0) return 0xFFFF;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<uint16_t>(done);
}

uint16_t TrackedWrite(HFILE file, TrackedFile &t, const uint8_t *p, uint16_t count) {
  ++gWrites;
  const uint16_t done = WriteAll(
      [&](const uint8_t *from, size_t n, size_t before) {
        return ::pwrite(PosixFd(file), from, n, static_cast<off_t>(t.position + static_cast<int64_t>(before)));
      },
      p, count);
  if (done != 0xFFFF) t.position += done;
  return done;
}

int32_t TrackedSeek(HFILE file, TrackedFile &t, int32_t offset, int whence) {
  int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = t.position;
  } else if (whence == SEEK_END) {
    struct stat st;
    if (::fstat(PosixFd(file), &st) != 0) {
      NoteFailure("_llseek");
      return -1;
    }
    base = st.st_size;
  }
  const int64_t to = base + offset;
  if (to < 0) {  // as lseek: refused, the position stays
    errno = EINVAL;
    NoteFailure("_llseek");
    return -1;
  }
  t.position = to;
  if (to > INT32_MAX) {
    errno = EOVERFLOW;
    NoteFailure("_llseek");
    return -1;
  }
  return static_cast<int32_t>(to);
}

}  // namespace

HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes) {
  if (bytes > kLargestBlock || AllocationRefused()) return 0;
  auto &blocks = Blocks();
  auto slot = std::find_if(blocks.begin(), blocks.end(), [](const Block &b) { return !b.used; });
  if (slot == blocks.end()) {
    if (blocks.size() >= 0xFFFF) return 0;
    blocks.emplace_back();
    slot = blocks.end() - 1;
  }
  // Never a zero-byte malloc, so a live block always has an address.
  void *data = (flags & GMEM_ZEROINIT) ? std::calloc(1, std::max<uint32_t>(bytes, 1))
                                       : std::malloc(std::max<uint32_t>(bytes, 1));
  if (data == nullptr) return 0;
  *slot = Block{data, bytes, 0, true};
  return static_cast<HGLOBAL>(slot - blocks.begin() + 1);
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, uint32_t bytes, uint16_t flags) {
  Block *b = Lookup(mem);
  if (b == nullptr || bytes > kLargestBlock || AllocationRefused()) return 0;
  void *data = std::realloc(b->data, std::max<uint32_t>(bytes, 1));
  if (data == nullptr) return 0;
  if ((flags & GMEM_ZEROINIT) && bytes > b->size)
    std::memset(static_cast<char *>(data) + b->size, 0, bytes - b->size);
  b->data = data;
  b->size = bytes;
  return mem;
}

void *GlobalLock(HGLOBAL mem) {
  Block *b = Lookup(mem);
  if (b == nullptr) return nullptr;
  if (b->locks < 0xFFFF) ++b->locks;
  return b->data;
}

int16_t GlobalUnlock(HGLOBAL mem) {
  Block *b = Lookup(mem);
  if (b == nullptr || b->locks == 0) return 0;
  --b->locks;
  return b->locks != 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  Block *b = Lookup(mem);
  if (b == nullptr) return mem;
  std::free(b->data);
  *b = Block{};
  return 0;
}

uint32_t GlobalSize(HGLOBAL mem) {
  Block *b = Lookup(mem);
  return b ? b->size : 0;
}

HFILE _lopen(const char *path, uint16_t mode) {
  int access = O_RDWR;
  switch (mode & 0x3) {
    case OF_READ: access = O_RDONLY; break;
    case OF_WRITE: access = O_WRONLY; break;
    default: break;
  }
  int fd = ::open(path, access | O_CLOEXEC);
  if (fd < 0) {
    NoteFailure("_lopen");
    return HFILE_ERROR;
  }
  // Directories open read-only on POSIX but are no files to the platform.
  struct stat st;
  if (fd > INT16_MAX || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    errno = fd > INT16_MAX ? EMFILE : EISDIR;
    NoteFailure("_lopen");
    ::close(fd);
    return HFILE_ERROR;
  }
  ForgetFile(fd);
  return static_cast<HFILE>(fd);
}

HFILE _lcreat(const char *path, int16_t attributes) {
  // Attribute bit 0 is "read-only": the file is made without write bits.
  mode_t perms = (attributes & 1) ? 0444 : 0666;
  int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, perms);
  if (fd < 0) {
    NoteFailure("_lcreat");
    return HFILE_ERROR;
  }
  if (fd > INT16_MAX) {
    errno = EMFILE;
    NoteFailure("_lcreat");
    ::close(fd);
    return HFILE_ERROR;
  }
  ++gWrites;  // the file may have been cut short
  ForgetFile(fd);
  return static_cast<HFILE>(fd);
}

uint16_t _lread(HFILE file, void *buffer, uint16_t count) {
  if (TrackedFile *t = Tracked(file)) return TrackedRead(file, *t, static_cast<uint8_t *>(buffer), count);
  char *p = static_cast<char *>(buffer);
  size_t done = 0;
  // A pipe or a signal may hand over less than asked; the platform's read of
  // a disk file did not, so keep reading until the count or the end.
  while (done < count) {
    ssize_t n = ::read(PosixFd(file), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteFailure("_lread");
      return 0xFFFF;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<uint16_t>(done);
}

uint16_t _lwrite(HFILE file, const void *buffer, uint16_t count) {
  // As under DOS, writing no bytes cuts the file off at the current position;
  // that is how a writer takes back what it had already written.
  TrackedFile *t = Tracked(file);
  if (count == 0) {
    ++gWrites;
    off_t here = t ? static_cast<off_t>(t->position) : ::lseek(PosixFd(file), 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(PosixFd(file), here) != 0) {
      NoteFailure("_lwrite");
      return 0xFFFF;
    }
    return 0;
  }
  // The disk that fills up during this write takes the first half of it.
  if (DiskFillsUp()) count = static_cast<uint16_t>(count / 2);
  if (t != nullptr) return TrackedWrite(file, *t, static_cast<const uint8_t *>(buffer), count);
  return WriteAll([&](const uint8_t *from, size_t n, size_t) { return ::write(PosixFd(file), from, n); },
                  static_cast<const uint8_t *>(buffer), count);
}

int32_t _llseek(HFILE file, int32_t offset, int16_t origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  if (TrackedFile *t = Tracked(file)) return TrackedSeek(file, *t, offset, whence);
  off_t pos = ::lseek(PosixFd(file), offset, whence);
  if (pos < 0 || pos > INT32_MAX) {
    if (pos >= 0) errno = EOVERFLOW;
    NoteFailure("_llseek");
    return -1;
  }
  return static_cast<int32_t>(pos);
}

HFILE _lclose(HFILE file) {
  ForgetFile(PosixFd(file));
  if (::close(PosixFd(file)) == 0) return 0;
  NoteFailure("_lclose");
  return HFILE_ERROR;
}

uint16_t GetTempFileName(uint8_t /*drive*/, const char *prefix, uint16_t unique, char *path,
                         uint16_t capacity) {
  const char *dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  // Like the platform, a nonzero number is used as given and nothing is
  // created; zero asks for a fresh number and an empty file made with O_EXCL.
  uint16_t start = unique != 0 ? unique : static_cast<uint16_t>((getpid() ^ time(nullptr)) & 0xFFFF);
  for (uint32_t attempt = 0; attempt < 0x10000; ++attempt) {
    uint16_t number = static_cast<uint16_t>(start + attempt);
    if (number == 0) continue;
    int len = std::snprintf(path, capacity, "%s/%.3s%04X.TMP", dir, prefix ? prefix : "", number);
    if (len < 0 || len >= capacity) return 0;
    if (unique != 0) return unique;
    int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return number;
    }
    if (errno != EEXIST) return 0;
  }
  return 0;
}

void UnlockSegment(uint16_t) {}

void KernelFailAllocation(uint32_t nth) { gAllocationSwitch.countdown = nth; }

uint32_t KernelAllocations() { return gAllocationSwitch.calls; }

void KernelFailWrite(uint32_t nth) { gWriteSwitch.countdown = nth; }

uint32_t KernelWrites() { return gWriteSwitch.calls; }

int KernelLastFileError(const char **call) {
  if (call != nullptr) *call = gLastFileCall;
  return gLastFileErrno;
}

namespace {
std::string gNotes;
std::string gTakenNotes;
}  // namespace

// A note already waiting is not repeated (a picture of many images in one
// unknown codec says so once), and a host that never takes them does not
// make them grow without end.
void KernelAddNote(const char *text) {
  std::string line = std::string(text) + '\n';
  if (gNotes.size() + line.size() > 4096 || ("\n" + gNotes).find("\n" + line) != std::string::npos) return;
  gNotes += line;
}

const char *KernelTakeNotes() {
  gTakenNotes.swap(gNotes);
  gNotes.clear();
  return gTakenNotes.c_str();
}

uint32_t KernelLiveBlocks() {
  const auto &blocks = Blocks();
  return static_cast<uint32_t>(std::count_if(blocks.begin(), blocks.end(), [](const Block &b) { return b.used; }));
}

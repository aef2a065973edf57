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

std::vector<Block> &Blocks() {
  static std::vector<Block> blocks;
  return blocks;
}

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
  return static_cast<HFILE>(fd);
}

uint16_t _lread(HFILE file, void *buffer, uint16_t count) {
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
  if (count == 0) {
    off_t here = ::lseek(PosixFd(file), 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(PosixFd(file), here) != 0) {
      NoteFailure("_lwrite");
      return 0xFFFF;
    }
    return 0;
  }
  // The disk that fills up during this write takes the first half of it.
  if (DiskFillsUp()) count = static_cast<uint16_t>(count / 2);
  const char *p = static_cast<const char *>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(PosixFd(file), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteFailure("_lwrite");
      // A disk that took part of the data and then filled up shows as a
      // short count, as on the platform; one that took nothing is a failure.
      if (done == 0) return 0xFFFF;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<uint16_t>(done);
}

int32_t _llseek(HFILE file, int32_t offset, int16_t origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  off_t pos = ::lseek(PosixFd(file), offset, whence);
  if (pos < 0 || pos > INT32_MAX) {
    if (pos >= 0) errno = EOVERFLOW;
    NoteFailure("_llseek");
    return -1;
  }
  return static_cast<int32_t>(pos);
}

HFILE _lclose(HFILE file) {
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

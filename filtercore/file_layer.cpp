#include "file_layer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "filter_entry.h"

// ---- MemBlock

HGLOBAL BlockNew(int32_t size) {
  if (size < 0 || size > kBlockMaxLength) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<uint32_t>(size) + 2);
  if (block == 0) return 0;
  auto *p = static_cast<uint8_t *>(GlobalLock(block));
  PutLE16(static_cast<uint16_t>(size), p);
  GlobalUnlock(block);
  return block;
}

uint8_t *BlockLock(HGLOBAL block) {
  auto *p = static_cast<uint8_t *>(GlobalLock(block));
  return p ? p + 2 : nullptr;
}

void BlockUnlock(HGLOBAL block) { GlobalUnlock(block); }

void BlockFree(HGLOBAL block) {
  if (block != 0) GlobalFree(block);
}

uint16_t BlockLength(HGLOBAL block) {
  auto *p = static_cast<uint8_t *>(GlobalLock(block));
  if (p == nullptr) return 0;
  auto length = static_cast<uint16_t>(GetLE16(p));
  GlobalUnlock(block);
  return length;
}

HGLOBAL BlockAppend(const void *source, HGLOBAL block, int32_t count) {
  int64_t oldLength = BlockLength(block);
  int64_t newLength = oldLength + count;
  if (newLength < 0 || newLength + 2 >= kBlockMaxLength) return 0;
  HGLOBAL grown = GlobalReAlloc(block, static_cast<uint32_t>(newLength + 2), 0);
  if (grown == 0) return 0;
  auto *p = static_cast<uint8_t *>(GlobalLock(grown));
  PutLE16(static_cast<uint16_t>(newLength), p);
  if (count > 0) std::memcpy(p + 2 + oldLength, source, static_cast<size_t>(count));
  GlobalUnlock(grown);
  return grown;
}

// ---- FileRec

namespace {

// Locks a file object for the length of one operation.
class LockedFile {
 public:
  explicit LockedFile(HGLOBAL file) : file_(file), p_(BlockLock(file)) {}
  ~LockedFile() {
    if (p_) BlockUnlock(file_);
  }
  LockedFile(const LockedFile &) = delete;
  LockedFile &operator=(const LockedFile &) = delete;

  bool valid() const { return p_ != nullptr; }
  int16_t handle() const { return GetLE16(p_ + filerec::kDosHandle); }
  void setHandle(int16_t h) { PutLE16(static_cast<uint16_t>(h), p_ + filerec::kDosHandle); }
  int16_t error() const { return GetLE16(p_ + filerec::kLastError); }
  int16_t setError(int16_t code) {
    PutLE16(static_cast<uint16_t>(code), p_ + filerec::kLastError);
    return code;
  }
  const char *name() const { return reinterpret_cast<const char *>(p_ + filerec::kName); }
  uint8_t *bytes() { return p_; }

 private:
  HGLOBAL file_;
  uint8_t *p_;
};

// Room for a whole name field, so a name the object holds always fits.
char gDeleteName[filerec::kNameCapacity];

HGLOBAL NewFileObject() {
  HGLOBAL file = BlockNew(filerec::kSize);
  if (file == 0) return 0;
  uint8_t *p = BlockLock(file);
  std::memset(p, 0, filerec::kSize);
  PutLE16(0xFFFF, p + filerec::kDosHandle);
  PutLE32(MacCode("TEXT"), p + filerec::kDefaultType);
  PutLE32(MacCode("MDOS"), p + filerec::kDefaultCreator);
  BlockUnlock(file);
  return file;
}

}  // namespace

HGLOBAL FileNew(const char *name, uint16_t location1, uint32_t location2, uint32_t location4,
                uint16_t location3) {
  HGLOBAL file = NewFileObject();
  if (file == 0) return 0;
  LockedFile f(file);
  uint8_t *p = f.bytes();
  PutLE16(location1, p + filerec::kLocation1);
  PutLE32(location2, p + filerec::kLocation2);
  PutLE16(location3, p + filerec::kLocation3);
  PutLE32(location4, p + filerec::kLocation4);
  size_t length = name ? std::strlen(name) : 0;
  if (length < filerec::kNameCapacity)
    std::memcpy(p + filerec::kName, name ? name : "", length + 1);
  else
    f.setError(kFileNotFound);
  return file;
}

HGLOBAL FileNewTemp() {
  HGLOBAL file = NewFileObject();
  if (file == 0) return 0;
  LockedFile f(file);
  char *name = reinterpret_cast<char *>(f.bytes() + filerec::kName);
  if (GetTempFileName(0, "$KW", 0, name, filerec::kNameCapacity) == 0) {
    name[0] = '\0';
    f.setError(kFileNotFound);
  }
  return file;
}

HGLOBAL FileCreateTemp() {
  HGLOBAL file = FileNewTemp();
  if (file == 0) return 0;
  if (FileLastError(file) != kNoErr) return file;
  FileDelete(file);
  if (FileCreate(file, MacCode("TEXT"), MacCode("BINA")) == kNoErr) FileOpen(file, kFileModeReadWrite);
  return file;
}

int16_t FileOpen(HGLOBAL file, int16_t mode) {
  LockedFile f(file);
  if (!f.valid()) return kIoError;
  f.setHandle(-1);
  uint16_t access = mode == kFileModeRead ? OF_READ : mode == kFileModeWrite ? OF_WRITE : OF_READWRITE;
  HFILE h = f.name()[0] ? _lopen(f.name(), access | OF_SHARE_EXCLUSIVE) : HFILE_ERROR;
  if (h == HFILE_ERROR) return f.setError(kFileNotFound);
  f.setHandle(h);
  return f.error();
}

int16_t FileClose(HGLOBAL file) {
  LockedFile f(file);
  if (!f.valid()) return kIoError;
  f.setError(kNoErr);
  if (f.handle() != -1) {
    if (_lclose(f.handle()) != 0) return f.setError(kIoError);
    f.setHandle(-1);
  }
  return kNoErr;
}

int32_t FileRead(HGLOBAL file, void *buffer, uint16_t count) {
  LockedFile f(file);
  if (!f.valid()) return kIoError;
  f.setError(kNoErr);
  uint16_t n = _lread(f.handle(), buffer, count);
  if (n == 0xFFFF) return f.setError(kIoError);
  if (n == 0 && count != 0) return f.setError(kEndOfFile);
  return n;
}

int32_t FileWrite(HGLOBAL file, const void *buffer, uint16_t count) {
  LockedFile f(file);
  if (!f.valid()) return kIoError;
  uint16_t n = _lwrite(f.handle(), buffer, count);
  if (n == 0xFFFF && (errno == ENOSPC || errno == EDQUOT)) return f.setError(kDiskFull);
  if (n == 0xFFFF) return f.setError(kWriteError);
  if (n < count) return f.setError(kDiskFull);
  f.setError(kNoErr);
  return n;
}

int16_t FileCreate(HGLOBAL file, uint32_t /*type*/, uint32_t /*creator*/) {
  LockedFile f(file);
  if (!f.valid()) return kIoError;
  HFILE h = f.name()[0] ? _lcreat(f.name(), 0) : HFILE_ERROR;
  // A full disk is a full disk whether it stops the create or a write.
  if (h == HFILE_ERROR && (errno == ENOSPC || errno == EDQUOT)) return f.setError(kDiskFull);
  if (h == HFILE_ERROR) return f.setError(kFileNotFound);
  _lclose(h);
  return f.setError(kNoErr);
}

int16_t FileSeek(HGLOBAL file, int32_t offset, int16_t origin) {
  LockedFile f(file);
  if (!f.valid()) return kIoError;
  f.setError(kNoErr);
  if (_llseek(f.handle(), offset, origin) == -1) return f.setError(kIoError);
  return kNoErr;
}

int32_t FileTell(HGLOBAL file) {
  LockedFile f(file);
  return f.valid() ? _llseek(f.handle(), 0, 1) : -1;
}

int32_t FileSize(HGLOBAL file) {
  LockedFile f(file);
  if (!f.valid()) return -1;
  int32_t here = _llseek(f.handle(), 0, 1);
  if (here < 0) return -1;
  int32_t size = _llseek(f.handle(), 0, 2);
  _llseek(f.handle(), here, 0);
  return size;
}

int16_t FileDelete(HGLOBAL file) {
  LockedFile f(file);
  if (!f.valid()) return kIoError;
  std::memcpy(gDeleteName, f.name(), sizeof gDeleteName);
  gDeleteName[sizeof gDeleteName - 1] = '\0';
  if (gDeleteName[0] == '\0') return f.setError(kFileNotFound);
  // A file without write permission is the platform's read-only file, which
  // its delete refuses; POSIX would unlink it from a writable folder.
  struct stat st;
  if (::stat(gDeleteName, &st) == 0 && (st.st_mode & 0222) == 0) return f.setError(kWriteError);
  if (std::remove(gDeleteName) == 0) return f.setError(kNoErr);
  if (errno == EACCES || errno == EPERM || errno == EROFS) return f.setError(kWriteError);
  if (errno == ENOENT) return f.setError(kFileNotFound);
  return f.error();
}

int16_t FileLastError(HGLOBAL file) {
  LockedFile f(file);
  return f.valid() ? f.error() : kIoError;
}

int16_t FileDosHandle(HGLOBAL file) {
  LockedFile f(file);
  return f.valid() ? f.handle() : -1;
}

bool FileIsOpen(HGLOBAL file) { return FileDosHandle(file) != -1; }

void FileCloseIfOpen(HGLOBAL file) {
  if (file != 0 && FileIsOpen(file)) FileClose(file);
}

void FileCheck(HGLOBAL file) {
  int16_t code = FileLastError(file);
  if (code != kNoErr) ThrowError(code);
}

void ThrowIfZero(uintptr_t value) {
  if (value == 0) ThrowError(kNoMemory);
}

void FileReleaseTemp(HGLOBAL &file) {
  if (file == 0) return;
  FileCloseIfOpen(file);
  FileDelete(file);
  BlockFree(file);
  file = 0;
}

void FileWriteAll(HGLOBAL file, const void *bytes, int64_t count) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  while (count > 0) {
    const auto take = static_cast<uint16_t>(count < 32768 ? count : 32768);
    FileWrite(file, p, take);
    FileCheck(file);
    p += take;
    count -= take;
  }
}

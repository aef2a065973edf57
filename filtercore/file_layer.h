// Counted memory blocks and Macintosh-style file objects over the KERNEL
// substitute.  Every file operation stores a Macintosh result code in the
// object; FileCheck turns a stored error into the conversion's result.
#pragma once

#include <cstdint>

#include "byte_order.h"
#include "kernel.h"

// Macintosh file-system result codes, plus the filters' own.
inline constexpr int16_t kNoErr = 0;
inline constexpr int16_t kDiskFull = -34;  // dskFulErr: fewer bytes written than asked
inline constexpr int16_t kEndOfFile = -39;  // eofErr: a read returned no byte
inline constexpr int16_t kFileNotFound = -43;  // fnfErr: cannot be opened, created or found
inline constexpr int16_t kIoError = -50;  // paramErr: the platform call failed
inline constexpr int16_t kWriteError = -54;  // permErr: write failed, or delete refused
inline constexpr int16_t kNoMemory = -108;  // memFullErr: a working block cannot be allocated
inline constexpr int16_t kBadSignature = -208;  // the input does not carry the expected signature
inline constexpr int16_t kBadHeader = -69;  // the input header is not one the filter accepts
inline constexpr int16_t kNoPictVersion = -1;  // a PICT without its version opcode

// ---- MemBlock: a 16-bit length word followed by that many data bytes.
inline constexpr int32_t kBlockMaxLength = 65530;

HGLOBAL BlockNew(int32_t size);
uint8_t *BlockLock(HGLOBAL block);  // address of the data, past the length word
void BlockUnlock(HGLOBAL block);
void BlockFree(HGLOBAL block);
uint16_t BlockLength(HGLOBAL block);
// Grows the block by `count` bytes copied from `source`; 0 (block unchanged)
// when the result would not fit the length word's limit.
HGLOBAL BlockAppend(const void *source, HGLOBAL block, int32_t count);

// ---- FileRec: the 286-byte file object, also the interface of NRVGEMB.
namespace filerec {
inline constexpr int kDosHandle = 0;
inline constexpr int kLastError = 2;
inline constexpr int kLocation1 = 4;
inline constexpr int kLocation2 = 6;
inline constexpr int kLocation3 = 10;
inline constexpr int kLocation4 = 12;
inline constexpr int kDefaultType = 16;
inline constexpr int kDefaultCreator = 20;
inline constexpr int kName = 24;
inline constexpr int kNameCapacity = 256;  // including the NUL
inline constexpr int kReserved = 280;
inline constexpr int kSize = 286;
}  // namespace filerec

inline constexpr int16_t kFileModeRead = 1;
inline constexpr int16_t kFileModeWrite = 2;
inline constexpr int16_t kFileModeReadWrite = 3;

// A name that does not fit the 256-byte field is not copied: the object is
// made with an empty name and last error -43, so that no open, create or
// delete can reach a file that was never named.
HGLOBAL FileNew(const char *name, uint16_t location1 = 0, uint32_t location2 = 0, uint32_t location4 = 0,
                uint16_t location3 = 0);
HGLOBAL FileNewTemp();
HGLOBAL FileCreateTemp();
int16_t FileOpen(HGLOBAL file, int16_t mode);
int16_t FileClose(HGLOBAL file);
// Bytes read or written (0..65535), or the negative result code.
int32_t FileRead(HGLOBAL file, void *buffer, uint16_t count);
int32_t FileWrite(HGLOBAL file, const void *buffer, uint16_t count);
int16_t FileCreate(HGLOBAL file, uint32_t type, uint32_t creator);
int16_t FileSeek(HGLOBAL file, int32_t offset, int16_t origin);
int32_t FileTell(HGLOBAL file);
int32_t FileSize(HGLOBAL file);
int16_t FileDelete(HGLOBAL file);

// Readers of the object's fields (they lock and unlock around the read).
int16_t FileLastError(HGLOBAL file);
int16_t FileDosHandle(HGLOBAL file);
bool FileIsOpen(HGLOBAL file);
void FileCloseIfOpen(HGLOBAL file);  // no-op for 0 or a closed object
// Writes `count` bytes in as many writes as they take, each checked.
void FileWriteAll(HGLOBAL file, const void *bytes, int64_t count);
// Closes, removes and frees a file of FileCreateTemp, and forgets it; a
// no-op for 0.
void FileReleaseTemp(HGLOBAL &file);

// Ends the conversion with the object's stored error, if it has one.
void FileCheck(HGLOBAL file);
// Ends the conversion with -108 when an allocation gave 0.
void ThrowIfZero(uintptr_t value);
template <typename T>
T *ThrowIfNull(T *pointer) {
  ThrowIfZero(reinterpret_cast<uintptr_t>(pointer));
  return pointer;
}

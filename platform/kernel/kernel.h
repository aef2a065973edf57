// The part of the Windows 3.x KERNEL that the filters were written against,
// rebuilt over POSIX.  One shared library serves the whole process, so a host
// and every filter it loads see the same handle table: a host can build a
// file object block and hand its handle to a filter.
#pragma once

#include <cstdint>

#define KEEL_KERNEL_API extern "C" __attribute__((visibility("default")))

using HGLOBAL = uint16_t;
using HFILE = int16_t;

inline constexpr HFILE HFILE_ERROR = -1;

// GlobalAlloc / GlobalReAlloc flags.  Every block is movable; the flags are
// accepted for the callers' sake and only GMEM_ZEROINIT changes anything.
inline constexpr uint16_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint16_t GMEM_ZEROINIT = 0x0040;

// _lopen modes: the access in the low bits, the share mode above.
inline constexpr uint16_t OF_READ = 0x0000;
inline constexpr uint16_t OF_WRITE = 0x0001;
inline constexpr uint16_t OF_READWRITE = 0x0002;
inline constexpr uint16_t OF_SHARE_EXCLUSIVE = 0x0010;

KEEL_KERNEL_API HGLOBAL GlobalAlloc(uint16_t flags, uint32_t bytes);
KEEL_KERNEL_API HGLOBAL GlobalReAlloc(HGLOBAL mem, uint32_t bytes, uint16_t flags);
KEEL_KERNEL_API void *GlobalLock(HGLOBAL mem);
KEEL_KERNEL_API int16_t GlobalUnlock(HGLOBAL mem);
KEEL_KERNEL_API HGLOBAL GlobalFree(HGLOBAL mem);  // 0 on success, else the handle
KEEL_KERNEL_API uint32_t GlobalSize(HGLOBAL mem);

KEEL_KERNEL_API HFILE _lopen(const char *path, uint16_t mode);
KEEL_KERNEL_API HFILE _lcreat(const char *path, int16_t attributes);
KEEL_KERNEL_API uint16_t _lread(HFILE file, void *buffer, uint16_t count);   // 0xFFFF on failure
// 0xFFFF on failure.  A count of 0 truncates the file at the current position.
KEEL_KERNEL_API uint16_t _lwrite(HFILE file, const void *buffer, uint16_t count);
KEEL_KERNEL_API int32_t _llseek(HFILE file, int32_t offset, int16_t origin);  // -1 on failure
KEEL_KERNEL_API HFILE _lclose(HFILE file);  // 0, or HFILE_ERROR

// Creates a unique empty file "<dir>/<prefix>NNNN.TMP" in TMPDIR (or /tmp) and
// writes its path into `path`, a buffer of `capacity` bytes.  Returns the
// number used, 0 when no file could be made or the path does not fit.
KEEL_KERNEL_API uint16_t GetTempFileName(uint8_t drive, const char *prefix, uint16_t unique,
                                         char *path, uint16_t capacity);

KEEL_KERNEL_API void UnlockSegment(uint16_t segment);

// Test switch: the n-th allocation or reallocation from now on (1 = the next
// one) fails as if memory were exhausted; 0 turns the switch off.  The
// environment variable KEEL_FAIL_ALLOCATION=N sets it at load time, so a test
// can reach an out-of-memory path inside a child process too.
KEEL_KERNEL_API void KernelFailAllocation(uint32_t nth);
// Allocations and reallocations asked for since the library was loaded, so
// a test can walk a failure over every one of them.
KEEL_KERNEL_API uint32_t KernelAllocations();
// Test switch: during the n-th write (of at least one byte) from now on the
// disk fills up: it takes only the first half of the bytes, as a full disk
// does.  0 turns the switch off; KEEL_FAIL_WRITE=N sets it at load time.
KEEL_KERNEL_API void KernelFailWrite(uint32_t nth);
// Writes of at least one byte since the library was loaded.
KEEL_KERNEL_API uint32_t KernelWrites();
// The system's error number (errno) of the most recent file call (_lopen,
// _lcreat, _lread, _lwrite, _llseek, _lclose) that failed, with that call's
// name in *call; 0 and "" while none has failed.  A host uses it to say why a
// conversion's file operation failed.
KEEL_KERNEL_API int KernelLastFileError(const char **call);
// Notes a filter leaves about a conversion that went through with something
// left out (an image no decoder reads); the host shows them as warnings.
KEEL_KERNEL_API void KernelAddNote(const char *text);
// The notes left since the last call, one a line ("" when none); taking
// them clears them.  The text stays valid until the next call.
KEEL_KERNEL_API const char *KernelTakeNotes();
// Number of blocks currently allocated; lets tests prove nothing leaked.
KEEL_KERNEL_API uint32_t KernelLiveBlocks();

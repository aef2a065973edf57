/*
 * Checks the memory blocks, file objects and byte-order routines that the filters are built on.
 * Blocks are tested first, because a file object is itself a block with a fixed layout, reached
 * through its handle. The file tests work on real files in temporary folders and look at both the
 * returned code and the error stored in the object, which can outlive the call that set it.
 * Refused allocations are set up through the kernel's failure counter, and the full disk through a
 * file size limit in a child process.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_layer.h"
#include "filter_entry.h"
#include "test_support.h"

namespace {

// Runs `body` in a child process and returns its exit status, for tests that
// must change process-wide limits.
template <typename Body>
int InChild(Body body) {
  // Checks made in the child would not reach the parent's test results, so body reports by its
  // return value, which becomes the exit status. _exit keeps the child from running the test
  // program's exit handlers. 200 means that the child did not end normally.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}


// Owns one file object for the length of a scope. The file is closed before the block is freed,
// since the block holds the handle needed to close it.
struct FileObject {
  explicit FileObject(const std::string &name) : handle(FileNew(name.c_str())) {}
  ~FileObject() {
    FileCloseIfOpen(handle);
    BlockFree(handle);
  }
  HGLOBAL handle;
};

}  // namespace

TEST(MemBlock, NewRespectsTheLengthWordLimit) {
  struct Case {
    int32_t size;
    bool made;
  } cases[] = {{0, true}, {1, true}, {65530, true}, {65531, false}, {-1, false}, {INT32_MAX, false}};
  // The largest length is 65530. GlobalSize shows two bytes more, for the length word, so that
  // block takes 65532 bytes in all.
  for (const auto &c : cases) {
    HGLOBAL b = BlockNew(c.size);
    EXPECT_EQ(b != 0, c.made) << c.size;
    if (b != 0) {
      EXPECT_EQ(BlockLength(b), c.size);
      EXPECT_EQ(GlobalSize(b), static_cast<uint32_t>(c.size) + 2);
      BlockFree(b);
    }
  }
}

TEST(MemBlock, AppendStopsShortOfTheLimitAndLeavesTheBlockOnFailure) {
  HGLOBAL b = BlockNew(65500);
  ASSERT_NE(b, 0);
  // A mark in the last old byte shows later that growing the block kept its contents.
  BlockLock(b)[65499] = 0x5A;
  BlockUnlock(b);
  uint8_t extra[28];
  for (int i = 0; i < 28; ++i) extra[i] = static_cast<uint8_t>(i + 1);

  // 65500 + 28 = 65528 is refused while 65527 is accepted, so appending stops a little below the
  // 65530 that BlockNew allows. The refusal returns 0 and leaves b valid.
  EXPECT_EQ(BlockAppend(extra, b, 28), 0);
  EXPECT_EQ(BlockLength(b), 65500);

  // On success the returned handle takes the place of b, so only grown is used and freed from here
  // on.
  HGLOBAL grown = BlockAppend(extra, b, 27);
  ASSERT_NE(grown, 0);
  EXPECT_EQ(BlockLength(grown), 65527);
  const uint8_t *p = BlockLock(grown);
  EXPECT_EQ(p[65499], 0x5A);
  EXPECT_EQ(0, std::memcmp(p + 65500, extra, 27));
  BlockUnlock(grown);
  // 65527 - 65528 is -1, which a check of the sum against the upper limit alone would let through.
  EXPECT_EQ(BlockAppend(extra, grown, -65528), 0) << "a negative length is refused";
  BlockFree(grown);
}

TEST(MemBlock, AnAllocationTheKernelRefusesGivesZero) {
  // The second request from here is refused, and only that one: the third succeeds again.
  KernelFailAllocation(2);
  HGLOBAL first = BlockNew(10);
  EXPECT_NE(first, 0);
  EXPECT_EQ(BlockNew(10), 0);
  HGLOBAL third = BlockNew(10);
  EXPECT_NE(third, 0);
  KernelFailAllocation(1);
  uint8_t byte = 1;
  EXPECT_EQ(BlockAppend(&byte, third, 1), 0) << "a refused reallocation fails the append";
  // The old block survives a refused append, so the caller still owns it and must free it.
  EXPECT_EQ(BlockLength(third), 10);
  BlockFree(first);
  BlockFree(third);
}

TEST(FileRec, NewLaysOutTheObjectByteForByte) {
  HGLOBAL f = FileNew("some/name", 0x1122, 0x33445566, 0x778899AA, 0xBBCC);
  ASSERT_NE(f, 0);
  ASSERT_EQ(BlockLength(f), 286);
  const uint8_t *p = BlockLock(f);
  // Numbers are stored low byte first, so 0x1122 appears as 22 11 and the codes TEXT and MDOS read
  // backwards. The opening FF FF is the handle of a closed file, -1.
  const uint8_t head[24] = {0xFF, 0xFF, 0, 0, 0x22, 0x11, 0x66, 0x55, 0x44, 0x33, 0xCC, 0xBB,
                            0xAA, 0x99, 0x88, 0x77, 'T', 'X', 'E', 'T', 'S', 'O', 'D', 'M'};
  EXPECT_EQ(0, std::memcmp(p, head, sizeof head));
  EXPECT_STREQ(reinterpret_cast<const char *>(p + 24), "some/name");
  // The name field takes 256 bytes from offset 24, so these six bytes are what follows it up to
  // the end of the object at 286.
  for (int i = 280; i < 286; ++i) EXPECT_EQ(p[i], 0) << i;
  BlockUnlock(f);
  BlockFree(f);
}

TEST(FileRec, ANameThatDoesNotFitIsNeverUsed) {
  TempDir dir;
  // A path of exactly 255 characters fills the name field together with its NUL.
  std::string fits = dir.path() + "/" + std::string(255 - dir.path().size() - 1, 'a');
  ASSERT_EQ(fits.size(), 255u);
  FileObject ok(fits);
  EXPECT_EQ(FileLastError(ok.handle), kNoErr);
  EXPECT_EQ(FileCreate(ok.handle, 0, 0), kNoErr);
  EXPECT_TRUE(FileExists(fits));

  // 256 bytes would need 257 with the NUL: the object gets no name at all, so
  // a delete cannot hit the file whose name is its first 255 bytes.
  FileObject tooLong(fits + "b");
  EXPECT_EQ(FileLastError(tooLong.handle), kFileNotFound);
  EXPECT_EQ(FileDelete(tooLong.handle), kFileNotFound);
  EXPECT_TRUE(FileExists(fits));
  EXPECT_EQ(FileOpen(tooLong.handle, kFileModeRead), kFileNotFound);
  EXPECT_EQ(FileCreate(tooLong.handle, 0, 0), kFileNotFound);
}

TEST(FileRec, OpenOfAMissingFileKeepsItsErrorAcrossALaterOpen) {
  TempDir dir;
  FileObject f(dir / "later");
  EXPECT_EQ(FileOpen(f.handle, kFileModeRead), kFileNotFound);
  EXPECT_EQ(FileDosHandle(f.handle), -1);
  WriteText(dir / "later", "x");
  // The file does open, yet the result is still the error of the first try. A caller that reuses
  // an object has to ask FileIsOpen.
  EXPECT_EQ(FileOpen(f.handle, kFileModeRead), kFileNotFound) << "open does not clear the field";
  EXPECT_TRUE(FileIsOpen(f.handle));
  EXPECT_EQ(FileClose(f.handle), kNoErr);
  EXPECT_EQ(FileDosHandle(f.handle), -1);
  EXPECT_EQ(FileClose(f.handle), kNoErr) << "closing a closed object is harmless";
}

TEST(FileRec, ReadsReportTheEndOfTheFile) {
  TempDir dir;
  WriteText(dir / "in", "abc");
  FileObject f(dir / "in");
  ASSERT_EQ(FileOpen(f.handle, kFileModeRead), kNoErr);
  char buf[8];
  EXPECT_EQ(FileRead(f.handle, buf, 8), 3) << "a short read is not an error";
  EXPECT_EQ(FileLastError(f.handle), kNoErr);
  // Asking for no bytes at the end of the file is not an error; only a read that wants data and
  // gets none reports the end.
  EXPECT_EQ(FileRead(f.handle, buf, 0), 0);
  EXPECT_EQ(FileLastError(f.handle), kNoErr);
  EXPECT_EQ(FileRead(f.handle, buf, 8), kEndOfFile);
  EXPECT_EQ(FileLastError(f.handle), kEndOfFile);
  EXPECT_EQ(FileWrite(f.handle, "z", 1), kWriteError) << "a read-only handle refuses writes";
}

TEST(FileRec, SeekTellAndSizeAgree) {
  TempDir dir;
  WriteText(dir / "in", std::string(1000, 'q'));
  FileObject f(dir / "in");
  ASSERT_EQ(FileOpen(f.handle, kFileModeReadWrite), kNoErr);
  // The last argument is the origin: 0 for the start, 1 for the current position, 2 for the end.
  // So 123 - 23 gives 100, and 1000 - 10 gives 990.
  EXPECT_EQ(FileSeek(f.handle, 123, 0), kNoErr);
  EXPECT_EQ(FileSize(f.handle), 1000);
  EXPECT_EQ(FileTell(f.handle), 123) << "size leaves the position where it was";
  EXPECT_EQ(FileSeek(f.handle, -23, 1), kNoErr);
  EXPECT_EQ(FileTell(f.handle), 100);
  EXPECT_EQ(FileSeek(f.handle, -10, 2), kNoErr);
  EXPECT_EQ(FileTell(f.handle), 990);
  EXPECT_EQ(FileSeek(f.handle, -1, 0), kIoError);
  FileClose(f.handle);
  EXPECT_EQ(FileSeek(f.handle, 0, 0), kIoError) << "seeking a closed object fails";
  EXPECT_EQ(FileSize(f.handle), -1);
}

TEST(FileRec, CreateTruncatesAndDeleteReportsWhyItFailed) {
  TempDir dir;
  WriteText(dir / "out", "old contents");
  FileObject f(dir / "out");
  EXPECT_EQ(FileCreate(f.handle, MacCode("PICT"), MacCode("ttxt")), kNoErr);
  EXPECT_FALSE(FileIsOpen(f.handle)) << "create leaves the file closed";
  EXPECT_EQ(ReadFile(dir / "out").size(), 0u);
  EXPECT_EQ(FileDelete(f.handle), kNoErr);
  EXPECT_FALSE(FileExists(dir / "out"));
  EXPECT_EQ(FileDelete(f.handle), kFileNotFound);

  WriteText(dir / "locked", "keep");
  chmod((dir / "locked").c_str(), 0444);
  FileObject locked(dir / "locked");
  // On POSIX systems the folder's permissions decide whether a file can be removed, not the file's
  // own mode, so the refusal has to come from the file layer.
  EXPECT_EQ(FileDelete(locked.handle), kWriteError) << "a read-only file is not deleted, even by root";
  EXPECT_TRUE(FileExists(dir / "locked"));

  FileObject nowhere(dir / "no/such/folder/out");
  EXPECT_EQ(FileCreate(nowhere.handle, 0, 0), kFileNotFound);
  const char *call = nullptr;
  EXPECT_EQ(KernelLastFileError(&call), ENOENT) << "the system's reason is kept for the host";
  EXPECT_STREQ(call, "_lcreat");
}

TEST(FileRec, AFullDiskShowsAsAShortWriteAndThenAsAFailedOne) {
  TempDir dir;
  std::string path = dir / "full";
  int status = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    // Going past the size limit raises this signal, which would end the child; when it is ignored,
    // the write fails with EFBIG instead.
    rlimit limit{100, 100};
    // With a limit of 100 bytes the first write of 80 fits, the second gets 20 in and counts as a
    // full disk, and the third gets nothing in and counts as a write error.
    setrlimit(RLIMIT_FSIZE, &limit);
    FileObject f(path);
    // Each failure returns its own number, so the status in the parent tells which step went
    // wrong.
    if (FileCreate(f.handle, 0, 0) != kNoErr || FileOpen(f.handle, kFileModeReadWrite) != kNoErr) return 1;
    char block[80] = {};
    if (FileWrite(f.handle, block, 80) != 80) return 2;
    int32_t shortWrite = FileWrite(f.handle, block, 80);  // 20 bytes fit
    if (shortWrite != kDiskFull || FileLastError(f.handle) != kDiskFull) return 4;
    const char *call = nullptr;
    if (KernelLastFileError(&call) != EFBIG || std::strcmp(call, "_lwrite") != 0) return 5;
    int32_t failed = FileWrite(f.handle, block, 80);  // nothing fits
    if (failed != kWriteError) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(path).size(), 100u);
}

TEST(FileRec, TemporaryFilesAreMadeFreshInTheTemporaryFolder) {
  TempDir dir;
  // TMPDIR is changed for the whole process, so it is unset again before the first assertion could
  // leave the test.
  setenv("TMPDIR", dir.path().c_str(), 1);
  HGLOBAL a = FileCreateTemp();
  HGLOBAL b = FileCreateTemp();
  unsetenv("TMPDIR");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_EQ(FileLastError(a), kNoErr);
  EXPECT_TRUE(FileIsOpen(a));
  // The name is copied out while the block is locked, because the pointer is not to be used after
  // the unlock.
  std::string nameA(reinterpret_cast<const char *>(BlockLock(a) + filerec::kName));
  std::string nameB(reinterpret_cast<const char *>(BlockLock(b) + filerec::kName));
  BlockUnlock(a);
  BlockUnlock(b);
  EXPECT_NE(nameA, nameB);
  EXPECT_EQ(nameA.rfind(dir.path() + "/$KW", 0), 0u) << nameA;
  EXPECT_EQ(FileWrite(a, "data", 4), 4);
  // Closed before the file is read back by name, and before its block is freed below; these raw
  // handles have no FileObject to do it.
  FileClose(a);
  EXPECT_EQ(ReadText(nameA), "data");
  FileClose(b);
  BlockFree(a);
  BlockFree(b);
}

TEST(ByteOrder, RoutinesPutAndGetEachOrder) {
  uint8_t b[4];
  PutBE16(0x1234, b);
  // Looking at the first byte pins down the order; a round trip alone would also pass if both
  // routines had it wrong.
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(GetBE16(b), 0x1234);
  PutBE32(0x89ABCDEF, b);
  EXPECT_EQ(b[0], 0x89);
  EXPECT_EQ(static_cast<uint32_t>(GetBE32(b)), 0x89ABCDEFu);
  PutLE16(0xFFFE, b);
  EXPECT_EQ(b[0], 0xFE);
  // The 16-bit little-endian value comes back signed: FFFEh is -2.
  EXPECT_EQ(GetLE16(b), -2);
  PutLE32(0x01020304, b);
  EXPECT_EQ(b[0], 0x04);
  EXPECT_EQ(GetLE32(b), 0x01020304);
  // The first letter lands in the highest byte: 'T' is 54h, 'E' 45h and 'X' 58h.
  EXPECT_EQ(MacCode("TEXT"), 0x54455854u);
}

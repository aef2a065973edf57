// The conversion frame and the byte source, driven through hooks written
// here so each step's order and each result can be observed directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_source.h"
#include "file_layer.h"
#include "filter_entry.h"
#include "test_support.h"

namespace {

// Log of hook calls in the order the frame makes them. Constructing a Conversion clears it, so a
// test reads it after Run and before building another Conversion.
std::vector<std::string> gCalls;
// The hooks carry no context argument, so the source opened in OpenInput has to be a global for
// the later reading hooks to reach it.
ByteSource gSource;
std::vector<int16_t> gReported;
std::vector<int> gProgressPositions;  // positions a hook reports, in order
// Must be set before a run that gets as far as ProcessReads, which calls it without a null check.
// The missing-file test can leave it alone because its run stops before any record.
int (*gReader)() = nullptr;

void Begin() { gCalls.push_back("begin"); }
void OpenInput(HGLOBAL input, const int32_t *) {
  gCalls.push_back("openinput");
  gSource.Open(input);
}
void OpenOutputHook(HGLOBAL, const int32_t *) { gCalls.push_back("openoutput"); }
// One call is one record. Returning true tells the frame there are no more, so a negative value
// from gReader, such as the -1 of TryReadByte at the end, stops the loop.
bool ProcessReads(int32_t) {
  gCalls.push_back("record");
  return gReader() < 0;
}
void Finish(int16_t result) { gCalls.push_back("finish " + std::to_string(result)); }
void Release() { gCalls.push_back("release"); }
void End() { gCalls.push_back("end"); }

bool ProcessReportsPositions(int32_t) {
  for (int p : gProgressPositions) ReportProgress(p, 1000);
  return true;
}

// Returning 0 lets the conversion carry on; any other answer would become its result.
int16_t Record(FilterParams *, int16_t percentage) {
  gReported.push_back(percentage);
  return 0;
}

// One conversion's file objects and parameters. The constructor registers the address of params
// and empties both logs, so only one Conversion should be alive at a time and it must outlive its
// Run.
struct Conversion {
  explicit Conversion(const std::string &inputPath) : input(FileNew(inputPath.c_str())), output(FileNew("")) {
    params.progress = Record;
    SetCurrentFilterParams(&params);
    gCalls.clear();
    gReported.clear();
  }
  // The registered pointer refers to a member of this object, so it is withdrawn before the object
  // goes away.
  ~Conversion() {
    SetCurrentFilterParams(nullptr);
    BlockFree(input);
    BlockFree(output);
  }
  int16_t Run(const FilterHooks &hooks) {
    int32_t option = 0, second = 0;
    return RunConversion(hooks, input, output, &option, &second);
  }
  FilterParams params{};
  HGLOBAL input;
  HGLOBAL output;
};

const FilterHooks kReadingHooks = {Begin,   OpenInput, OpenOutputHook, ProcessReads, Finish,
                                   Release, End,       ProgressPolicy{}};

}  // namespace

TEST(ConversionFrame, CallsTheHooksInOrderAndClosesTheInput) {
  TempDir dir;
  WriteText(dir / "in", "ab");
  Conversion c(dir / "in");
  // Two bytes take three record calls: 'a', 'b', then the -1 that makes ProcessReads return true.
  gReader = [] { return gSource.TryReadByte(); };
  EXPECT_EQ(c.Run(kReadingHooks), 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"begin", "openinput", "openoutput", "record", "record", "record",
                                              "finish 0", "release", "end"}));
  // Release and End only log their names here, so the input can only have been closed by the frame
  // itself.
  EXPECT_FALSE(FileIsOpen(c.input));
}

TEST(ConversionFrame, ReadingPastTheEndEndsTheConversionWithEndOfFile) {
  TempDir dir;
  WriteText(dir / "in", "abc");
  Conversion c(dir / "in");
  // The first word takes 'a' and 'b' and is positive, so the loop goes on. The second finds only
  // 'c', and the failed read has to leave the hook and reach Finish as -39.
  gReader = [] { return static_cast<int>(gSource.ReadWord()); };  // a reader with no end test of its own
  EXPECT_EQ(c.Run(kReadingHooks), kEndOfFile);
  EXPECT_EQ(gCalls.back(), "end");
  // Release and End always follow Finish, which puts its entry third from the last.
  EXPECT_EQ(gCalls[gCalls.size() - 3], "finish -39");
}

// Finish still runs and receives -43, so a hook can tell from its argument that no output was
// opened successfully.
TEST(ConversionFrame, AFailureToOpenTheInputSkipsEverythingButTheClosingHooks) {
  TempDir dir;
  Conversion c(dir / "missing");
  EXPECT_EQ(c.Run(kReadingHooks), kFileNotFound);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"begin", "openinput", "finish -43", "release", "end"}));
}

// The position and the length are both 0 here, so the percentage cannot come from a plain
// division.
TEST(ConversionFrame, AZeroLengthInputReportsZeroPercent) {
  TempDir dir;
  WriteText(dir / "empty", "");
  Conversion c(dir / "empty");
  gReader = [] { return gSource.TryReadByte(); };
  EXPECT_EQ(c.Run(kReadingHooks), 0);
  EXPECT_EQ(gReported, (std::vector<int16_t>{0}));
}

TEST(ConversionFrame, ProgressIsReportedAtTheStartOfEachRefill) {
  TempDir dir;
  WriteText(dir / "in", std::string(2000, 'x'));
  Conversion c(dir / "in");
  gReader = [] { return gSource.TryReadByte(); };
  EXPECT_EQ(c.Run(kReadingHooks), 0);
  // Refills at 0, 512, 1024, 1536 and the empty one at 2000.
  EXPECT_EQ(gReported, (std::vector<int16_t>{0, 25, 51, 76, 100}));
}

// Positions are out of 1000. The first flag caps the figure at 100, so 1500 gives 100 instead of
// 150. The second keeps it from falling, so 250 after 500 gives 50 again. With both set, 999,
// 1500, 10 give 99, 100, 100.
TEST(ConversionFrame, PolicyShapesThePercentages) {
  struct Case {
    ProgressPolicy policy;
    std::vector<int> positions;
    std::vector<int16_t> reported;
  } cases[] = {
      {{}, {500, 250, 1500}, {50, 25, 150}},
      {{true, false}, {500, 250, 1500}, {50, 25, 100}},
      {{false, true}, {500, 250, 1500}, {50, 50, 150}},
      {{true, true}, {999, 1500, 10}, {99, 100, 100}},
  };
  for (const auto &tc : cases) {
    gProgressPositions = tc.positions;
    // Begin and End are null, which the frame has to accept as nothing to call. The opening hooks
    // do nothing, so the empty path below is never opened.
    FilterHooks hooks = {nullptr, [](HGLOBAL, const int32_t *) {}, [](HGLOBAL, const int32_t *) {},
                         ProcessReportsPositions, [](int16_t) {}, [] {}, nullptr, tc.policy};
    Conversion c("");
    EXPECT_EQ(c.Run(hooks), 0);
    EXPECT_EQ(gReported, tc.reported);
  }
}

TEST(ConversionFrame, TheCallbackAnswerBecomesTheResult) {
  TempDir dir;
  WriteText(dir / "in", "abc");
  Conversion c(dir / "in");
  // Replaced after the constructor registered params, so the frame has to look the callback up
  // through the pointer when it reports.
  c.params.progress = [](FilterParams *, int16_t) -> int16_t { return 77; };
  gReader = [] { return gSource.TryReadByte(); };
  EXPECT_EQ(c.Run(kReadingHooks), 77);
  EXPECT_EQ(gCalls[gCalls.size() - 3], "finish 77");
}

TEST(ByteSource, ReadsBothByteOrdersAcrossBufferBoundaries) {
  TempDir dir;
  Bytes data(1030);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  data[510] = 0x34, data[511] = 0x12, data[512] = 0x78, data[513] = 0x56;
  data[1020] = 0xAA, data[1021] = 0xBB, data[1022] = 0xCC, data[1023] = 0xDD, data[1024] = 0x01;
  WriteFile(dir / "in", data);
  // Static because a lambda without captures can use it and still convert to a plain hook pointer.
  // It outlives the test, hence the clear.
  static std::vector<int64_t> seen;
  seen.clear();
  FilterHooks hooks = {nullptr,
                       [](HGLOBAL input, const int32_t *) { gSource.Open(input); },
                       [](HGLOBAL, const int32_t *) {},
                       [](int32_t) {
                         // Puts the little-endian long on bytes 510 to 513, two on each side of
                         // the first 512-byte boundary: 34 12 78 56 reads as 0x56781234.
                         gSource.Skip(510);
                         seen.push_back(gSource.ReadLong());
                         seen.push_back(gSource.InputPosition());
                         // 253 words are 506 bytes, which moves from 514 to 1020. The big-endian
                         // long then covers 1022 to 1025 and crosses the boundary at 1024.
                         gSource.SkipWords(253);
                         seen.push_back(gSource.ReadWordBE());
                         seen.push_back(gSource.ReadLongBE());
                         // The first byte lands in bits 16 to 23 and the third in the low byte;
                         // the fourth is left out. Bytes 14, 21, 28, 35 give 0x0E151C.
                         seen.push_back(gSource.ReadQuadColour());
                         // Seeks back into an earlier buffer, so byte 511 must be fetched again.
                         // The six bytes after it cross into the next one.
                         gSource.InputSeek(511);
                         seen.push_back(gSource.ReadByte());
                         uint8_t rest[6];
                         gSource.ReadBytes(rest, 6);
                         seen.push_back(gSource.AtEnd());
                         gSource.InputSeek(1030);
                         seen.push_back(gSource.AtEnd());
                         seen.push_back(gSource.TryReadByte());
                         return true;
                       },
                       [](int16_t) {},
                       [] {},
                       nullptr,
                       {}};
  Conversion c(dir / "in");
  EXPECT_EQ(c.Run(hooks), 0);
  EXPECT_EQ(seen, (std::vector<int64_t>{0x56781234, 514, static_cast<int16_t>(0xAABB),
                                        static_cast<int32_t>(0xCCDD01u << 8 | data[1025]),
                                        static_cast<int32_t>(data[1028] | data[1027] << 8 | data[1026] << 16), 0x12,
                                        0, 1, -1}));
}

// However the file is read underneath, a reader sees 512-byte refills that
// start where it sought, so progress reports fall where they always did.
TEST(ByteSource, RefillsAreFiveHundredTwelveBytesFromWhereverTheReaderSeeks) {
  TempDir dir;
  Bytes data(70000);
  // 512 is not a multiple of 251, so a read that is off by one refill gives a different value.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  WriteFile(dir / "in", data);
  static std::vector<std::pair<int64_t, int64_t>> windows;
  static std::vector<int> bytes;
  windows.clear();
  bytes.clear();
  FilterHooks hooks = {nullptr,
                       [](HGLOBAL input, const int32_t *) {
                         // The function passed to Open sees the range of each refill, which makes
                         // the windows visible to the test.
                         gSource.Open(input, [](int64_t start, int64_t end) {
                           windows.emplace_back(start, end);
                           return start;
                         });
                       },
                       [](HGLOBAL, const int32_t *) {},
                       [](int32_t) {
                         for (int32_t at : {32700, 100, 69900}) {  // inside the block read, before it, near the end
                           gSource.InputSeek(at);
                           bytes.push_back(gSource.ReadByte());
                           // One byte read plus 599 skipped is 600, more than one window. From
                           // 32700 that ends at 33300 and needs a second refill at 33212.
                           gSource.Skip(599);
                           bytes.push_back(static_cast<int>(gSource.InputPosition()));
                         }
                         return true;
                       },
                       [](int16_t) {},
                       [] {},
                       nullptr,
                       {}};
  Conversion c(dir / "in");
  EXPECT_EQ(c.Run(hooks), kEndOfFile) << "the skip from 69900 runs off the end";
  EXPECT_EQ(windows, (std::vector<std::pair<int64_t, int64_t>>{{32700, 33212},
                                                               {33212, 33724},
                                                               {100, 612},
                                                               {612, 1124},
                                                               {69900, 70000},
                                                               {70000, 70000}}));
  // Five entries, not six: the last skip fails before its position is stored. Its refill at 70000
  // is empty, the final window above.
  EXPECT_EQ(bytes, (std::vector<int>{32700 % 251, 33300, 100 % 251, 700, 69900 % 251}));
}

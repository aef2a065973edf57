// The four exports of a real filter library (the test filter), loaded the way
// a host loads one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_layer.h"
#include "filter_library.h"
#include "test_support.h"

namespace {

// Each test gets a freshly loaded test filter and a folder of its own. The count of live blocks is
// taken after the load, so what loading allocates is not mistaken for a leak.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(library.Load(KEEL_LIB_DIR, "testfilter", &why)) << why;
    blocksBefore = KernelLiveBlocks();
  }
  // This runs after each test here, so a test that makes blocks itself must free them before it
  // ends.
  void TearDown() override { EXPECT_EQ(KernelLiveBlocks(), blocksBefore) << "a conversion leaked blocks"; }

  // The directive stands on the signature line and tells the test filter where to fail. The file
  // name is fixed, so a second call replaces the first input.
  std::string Input(const std::string &directive, const std::string &payload) {
    std::string path = dir / "in.tst";
    WriteText(path, "KEELTEST" + directive + "\n" + payload);
    return path;
  }

  FilterLibrary library;
  TempDir dir;
  uint32_t blocksBefore = 0;
};

// The callback is a plain function that captures nothing, so what it receives is kept in a global
// that the test clears first.
std::vector<int16_t> gPercentages;
// Returning 0 lets the conversion go on; the abort tests below return something else.
int16_t Record(FilterParams *, int16_t p) {
  gPercentages.push_back(p);
  return 0;
}

}  // namespace

TEST_F(Exports, NrvgConvertsBetweenPrologueAndEpilogue) {
  gPercentages.clear();
  std::string out = dir / "out";
  EXPECT_EQ(library.Convert(Input("", "payload"), out, Record), 0);
  EXPECT_EQ(ReadText(out), "PROLOGUE 00000000\npayload" "EPILOGUE\n");
  EXPECT_EQ(gPercentages, (std::vector<int16_t>{0, 100}));
  // This output is two bytes shorter than the one before it, so a file that was not truncated
  // would show leftovers.
  EXPECT_EQ(library.Convert(Input("", "again"), out), 0) << "no callback at all";
  EXPECT_EQ(ReadText(out), "PROLOGUE 00000000\nagain" "EPILOGUE\n");
}

// Whatever fails, and wherever: the result is the failure's code, and an
// output file exists afterwards only if it existed before and the failure
// came before the output was opened.
TEST_F(Exports, FailuresLeaveNoPartialOutput) {
  struct Case {
    const char *name;
    std::string input;  // empty: the input file does not exist
    int16_t result;
    bool oldOutputKept;
  } cases[] = {
      {"bad signature", "NOTATEST", kBadSignature, true},
      {"empty input", "-", kEndOfFile, true},
      {"missing input", "", kFileNotFound, true},
      {"fails opening input", "KEELTESTfail=openinput:-50\n", kIoError, true},
      {"fails after opening output", "KEELTESTfail=openoutput:-54\nabc", kWriteError, false},
      {"fails on a record", "KEELTESTfail=record:-34\nabcdef", kDiskFull, false},
      {"fails writing the epilogue", "KEELTESTfail=finish:-34\nabc", kDiskFull, false},
  };
  for (const auto &c : cases) {
    std::string in = dir / "case.tst";
    std::string out = dir / "case.out";
    ::unlink(in.c_str());
    // A dash stands for a file that exists but is empty, since the empty string already means no
    // file.
    if (c.input == "-")
      WriteText(in, "");
    else if (!c.input.empty())
      WriteText(in, c.input);
    // Written anew for each case, so that an untouched output can be told from one that was opened
    // and then removed.
    WriteText(out, "old output");
    EXPECT_EQ(library.Convert(in, out), c.result) << c.name;
    EXPECT_EQ(FileExists(out), c.oldOutputKept) << c.name;
    if (c.oldOutputKept) {
      EXPECT_EQ(ReadText(out), "old output") << c.name;
    }
  }
}

TEST_F(Exports, ACallbackThatAbortsAtOnceLeavesTheOldOutputAlone) {
  std::string out = dir / "out";
  WriteText(out, "old output");
  // The callback's own value becomes the result. The old text survives because the first call
  // comes before the output is opened.
  EXPECT_EQ(library.Convert(Input("", "abc"), out, [](FilterParams *, int16_t) -> int16_t { return -3; }), -3);
  EXPECT_EQ(ReadText(out), "old output");
}

TEST_F(Exports, AnAbortLaterOnRemovesTheOutput) {
  std::string out = dir / "out";
  // Long enough that the input is refilled more than once, so the callback is called again after
  // the output is open.
  std::string payload(3000, 'z');
  // The answer is nonzero from the second refill on: the output is open.
  static int calls;
  // The lambda cannot capture, so the counter is static and must be reset by hand if the test is
  // repeated in one process.
  calls = 0;
  EXPECT_EQ(library.Convert(Input("", payload), out, [](FilterParams *, int16_t) -> int16_t { return ++calls > 1 ? 9 : 0; }),
            9);
  EXPECT_FALSE(FileExists(out));
}

TEST_F(Exports, OutOfMemoryForTheWorkingAreaEndsWithMinus108) {
  std::string out = dir / "out";
  WriteText(out, "old output");
  // The count names the allocation to refuse, counted from here: with 3, the two file objects are
  // still made and the next request fails.
  KernelFailAllocation(3);  // after the two file objects
  EXPECT_EQ(library.Convert(Input("", "abc"), out), kNoMemory);
  EXPECT_EQ(ReadText(out), "old output");
  KernelFailAllocation(1);  // the input's file object itself
  EXPECT_EQ(library.Convert(Input("", "abc"), out), kNoMemory) << "not reported as success";
  KernelFailAllocation(0);
}

TEST_F(Exports, NamesLongerThanTheFileObjectHoldsAreRefusedBeforeAnyFileIsTouched) {
  std::string out = dir / "out";
  WriteText(out, "old output");
  std::string longName = dir.path() + "/" + std::string(300, 'n');
  // The name is too long first for the input, then for the output, then for an output placed
  // beneath an existing file. Each gives the same code.
  EXPECT_EQ(library.Convert(longName, out), kFileNotFound);
  EXPECT_EQ(library.Convert(Input("", "abc"), longName), kFileNotFound);
  EXPECT_EQ(library.Convert(Input("", "abc"), out + "/" + std::string(300, 'n')), kFileNotFound);
  EXPECT_EQ(ReadText(out), "old output");
}

TEST_F(Exports, NrvgembClosesTheHostsObjectsAndKeepsThem) {
  std::string in = Input("", "embedded");
  std::string out = dir / "out";
  HGLOBAL inObj = FileNew(in.c_str());
  HGLOBAL outObj = FileNew(out.c_str());
  ASSERT_EQ(FileOpen(inObj, kFileModeRead), kNoErr) << "an object the host left open";
  // The option 0x10 shows up in the prologue as 80000010, with the top bit added for an embedded
  // conversion.
  EXPECT_EQ(library.nrvgemb()(inObj, outObj, 0x10, 0x20), 0);
  EXPECT_FALSE(FileIsOpen(inObj));
  EXPECT_FALSE(FileIsOpen(outObj));
  EXPECT_EQ(BlockLength(inObj), 286) << "the objects still belong to the host";
  EXPECT_EQ(BlockLength(outObj), 286);
  EXPECT_EQ(ReadText(out), "PROLOGUE 80000010\nembedded" "EPILOGUE\n") << "the option carries the embedded bit";
  // The conversion closes the objects but does not free them; without these two calls the check in
  // TearDown would report a leak.
  BlockFree(inObj);
  BlockFree(outObj);
}

TEST_F(Exports, LibmainAndWepAnswerOne) {
  // Load already called LIBMAIN; the raw calls are checked here.
  void *handle = dlopen((std::string(KEEL_LIB_DIR) + "/libtestfilter.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this also proves
  // that the fixture loaded this very file. The dlclose below gives back just this extra
  // reference.
  ASSERT_NE(handle, nullptr);
  auto libmain = reinterpret_cast<int16_t (*)(uint16_t, uint16_t, uint16_t, const char *)>(dlsym(handle, "LIBMAIN"));
  auto wep = reinterpret_cast<int16_t (*)(int16_t)>(dlsym(handle, "WEP"));
  EXPECT_EQ(libmain(1, 2, 1024, ""), 1);
  EXPECT_EQ(wep(0), 1);
  dlclose(handle);
}

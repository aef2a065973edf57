// One filter under libFuzzer, called in process through its own exports as a
// host would: the input lies in a file, the filter converts it by name
// (NRVG) or through file objects (NRVGEMB, chosen by the input's last byte),
// and after every conversion the filter's contract is checked: an output
// exactly when the result is 0, and every memory block given back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <sys/stat.h>

#include "filter_library.h"
#include "kernel.h"

namespace {

FilterLibrary gFilter;
std::string gInput;
std::string gOutput;

[[noreturn]] void Broken(const char *what, int16_t result) {
  std::fprintf(stderr, "filter %s: %s (result %d)\n", KEEL_FUZZ_FILTER, what, result);
  std::abort();
}

bool Exists(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // A private scratch folder, in memory where the system has one.
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string dir = base + "/keelfuzz." + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  gInput = dir + "/input";
  gOutput = dir + "/output";
  std::string error;
  if (!gFilter.Load(KEEL_LIB_DIR, KEEL_FUZZ_FILTER, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  std::atexit([] {
    ::unlink(gInput.c_str());
    ::unlink(gOutput.c_str());
    ::rmdir(gInput.substr(0, gInput.rfind('/')).c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(gInput.c_str(), "wb");
  if (f == nullptr) Broken("cannot write the input file", 0);
  if (size != 0 && std::fwrite(data, 1, size, f) != size) Broken("cannot write the input file", 0);
  std::fclose(f);
  ::unlink(gOutput.c_str());

  uint32_t blocksBefore = KernelLiveBlocks();
  bool embedded = size != 0 && (data[size - 1] & 1) != 0;
  int16_t result = embedded ? gFilter.ConvertEmbedded(gInput, gOutput) : gFilter.Convert(gInput, gOutput);
  if (KernelLiveBlocks() != blocksBefore) Broken("memory blocks left allocated", result);
  if ((result == 0) != Exists(gOutput)) Broken(result == 0 ? "success without an output" : "output left after a failure", result);
  ::unlink(gOutput.c_str());
  return 0;
}

// A filter built only for the tests: it copies its input to its output
// between a prologue and an epilogue, and can be told by its input to fail
// at any step, so the frame's order and clean-up can be watched from outside.
//
// Input: "KEELTEST" "fail=STEP:CODE" "\n" payload...   (the directive is optional)
// STEP is openinput, openoutput, record or finish; CODE a result code, or
// "signalN" to have the process receive signal N there (a filter that
// crashes or is killed half way, or a user's Ctrl-C in mid-conversion).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byte_source.h"
#include "file_layer.h"
#include "filter_entry.h"

namespace {

ByteSource gSource;
HGLOBAL gOutput = 0;
HGLOBAL gWorkingBlock = 0;
std::string gFailStep;
int16_t gFailCode = 0;
int gFailSignal = 0;
int gRecords = 0;

void FailIf(const char *step) {
  if (gFailStep != step) return;
  if (gFailSignal != 0) {
    std::raise(gFailSignal);
    return;
  }
  ThrowError(gFailCode);
}

void Write(const std::string &text) {
  FileWrite(gOutput, text.data(), static_cast<uint16_t>(text.size()));
  FileCheck(gOutput);
}

void Begin() {
  gWorkingBlock = BlockNew(1024);
  ThrowIfZero(gWorkingBlock);
  gFailStep.clear();
  gFailCode = 0;
  gFailSignal = 0;
  gRecords = 0;
  gOutput = 0;
}

void OpenInput(HGLOBAL input, const int32_t *) {
  gSource.Open(input);
  char signature[8];
  gSource.ReadBytes(signature, sizeof signature);
  if (std::memcmp(signature, "KEELTEST", 8) != 0) ThrowError(kBadSignature);
  std::string directive;
  for (int c; (c = gSource.TryReadByte()) >= 0 && c != '\n' && directive.size() < 64;)
    directive.push_back(static_cast<char>(c));
  if (directive.rfind("fail=", 0) == 0) {
    size_t colon = directive.find(':');
    gFailStep = directive.substr(5, colon - 5);
    const char *code = directive.c_str() + colon + 1;
    if (std::strncmp(code, "signal", 6) == 0)
      gFailSignal = std::atoi(code + 6);
    else
      gFailCode = static_cast<int16_t>(std::atoi(code));
  }
  FailIf("openinput");
}

void OpenOutput(HGLOBAL output, const int32_t *option) {
  gOutput = output;
  FileDelete(output);
  FileCreate(output, MacCode("TEST"), MacCode("KEEL"));
  FileCheck(output);
  FileOpen(output, kFileModeReadWrite);
  FileCheck(output);
  char prologue[32];
  std::snprintf(prologue, sizeof prologue, "PROLOGUE %08X\n", static_cast<unsigned>(*option));
  Write(prologue);
  FailIf("openoutput");
}

bool ProcessNextRecord(int32_t) {
  int c = gSource.TryReadByte();
  if (c < 0) return true;
  char byte = static_cast<char>(c);
  Write(std::string(1, byte));
  if (++gRecords == 2) FailIf("record");
  return false;
}

void FinishOutput(int16_t result) {
  if (result != 0) return;
  Write("EPILOGUE\n");
  FailIf("finish");
}

void ReleaseInput() {}

void End() {
  BlockFree(gWorkingBlock);
  gWorkingBlock = 0;
}

}  // namespace

const FilterHooks kFilterHooks = {Begin, OpenInput, OpenOutput, ProcessNextRecord, FinishOutput, ReleaseInput, End,
                                  ProgressPolicy{}};

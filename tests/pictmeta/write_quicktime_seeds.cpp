// Writes the QuickTime pictures the tests build, one for every codec, into
// a folder: seeds for the fuzzing of the PICT import, whose real sample
// files do not reach every decoder.
#include <cstdio>
#include <string>

#include "quicktime_pictures.h"
#include "test_support.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const QtPayload &p : QtPayloads()) WriteFile(std::string(argv[1]) + "/quicktime_" + p.name + ".pict", QtPicture(p).Build());
  return 0;
}

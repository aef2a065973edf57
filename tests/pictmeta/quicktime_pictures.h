// PICT pictures holding a QuickTime-compressed image, built in code: a
// small test image encoded by each codec's own library (or packed by hand
// where the format is plain rows) and wrapped in opcode 8200 with its
// matrix and image description.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pict_builder.h"

// The test image: 16 x 8 pixels in eight 4 x 4 blocks, each one of the
// eight colours whose components are 0 or 255, so that every codec of the
// era can keep it exactly and swapped components or flipped rows show.
inline constexpr int kQtWidth = 16;
inline constexpr int kQtHeight = 8;
std::vector<uint8_t> QtTestRgb();  // top row first, red, green, blue

struct QtPayload {
  std::string name;   // for test names and seed files
  uint32_t codec = 0;
  int depth = 24;
  std::vector<uint8_t> data;
  std::vector<uint8_t> colourTable;  // entries of the description's own table (clutID 0), 8 bytes each
  bool lossless = true;
  int width = kQtWidth;  // as the description gives them
  int height = kQtHeight;
};

inline void PrintTo(const QtPayload &p, std::ostream *os) { *os << p.name; }

// Every codec the kit decodes, encoded from QtTestRgb() (an encoder that
// this libavcodec lacks is left out).
std::vector<QtPayload> QtPayloads();

struct QtPlacement {
  double scale = 1.0;
  int tx = 0, ty = 0;
  int srcTop = 0, srcLeft = 0, srcBottom = kQtHeight, srcRight = kQtWidth;
};

// What follows the image: the sentence QuickTime leaves for readers
// without the codec, nothing, or a caption of the picture's own.
enum class QtText { kSentence, kNone, kCaption };

// A picture of the frame (0, 0, 40, 60) with the image and then the text.
// `dataSize` overrides the description's data size when not negative.
PictBuilder QtPicture(const QtPayload &payload, const QtPlacement &place = {}, QtText text = QtText::kSentence,
                      long dataSize = -1);

// The image description (as a QuickTime sample description) and data of a
// payload in a minimal QuickTime movie, for ffmpeg to decode.
std::vector<uint8_t> QtMovie(const std::vector<uint8_t> &description, const std::vector<uint8_t> &data, int width,
                             int height);
// The first 8200 opcode of a picture file: its description and its data.
bool QtExtract(const std::vector<uint8_t> &pict, std::vector<uint8_t> *description, std::vector<uint8_t> *data,
               int *width, int *height, uint32_t *codec);

// Reading back a placeable metafile in tests: the 40 header bytes and the
// record list, so that expectations can name records instead of offsets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WmfRecord {
  uint32_t size = 0;  // words
  uint16_t function = 0;
  std::vector<uint8_t> params;
  int16_t Word(size_t i) const { return static_cast<int16_t>(params.at(2 * i) | (params.at(2 * i + 1) << 8)); }
  uint32_t Long(size_t i) const {
    return static_cast<uint16_t>(Word(i)) | (uint32_t{static_cast<uint16_t>(Word(i + 1))} << 16);
  }
  std::vector<int> Words() const {
    std::vector<int> w;
    for (size_t i = 0; i + 1 < params.size(); i += 2) w.push_back(Word(i / 2));
    return w;
  }
};

struct WmfFile {
  std::vector<uint8_t> bytes;
  std::vector<WmfRecord> records;
  bool wellFormed = false;  // records tile the file exactly, ending with the end record

  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8)); }
  int16_t S16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(size_t at) const { return U16(at) | (uint32_t{U16(at + 2)} << 16); }
  int16_t left() const { return S16(6); }
  int16_t top() const { return S16(8); }
  int16_t right() const { return S16(10); }
  int16_t bottom() const { return S16(12); }
  int16_t unitsPerInch() const { return S16(14); }
  uint32_t mtSize() const { return U32(28); }
  uint32_t mtMaxRecord() const { return U32(34); }
  uint16_t ChecksumXor() const {
    uint16_t x = 0;
    for (size_t i = 0; i < 22; i += 2) x = static_cast<uint16_t>(x ^ U16(i));
    return x;
  }
  // The records with one function number.
  std::vector<WmfRecord> All(uint16_t function) const {
    std::vector<WmfRecord> out;
    for (const auto &r : records)
      if (r.function == function) out.push_back(r);
    return out;
  }
  std::vector<uint16_t> Functions() const {
    std::vector<uint16_t> f;
    for (const auto &r : records) f.push_back(r.function);
    return f;
  }
};

inline WmfFile ParseWmf(const std::vector<uint8_t> &bytes) {
  WmfFile f;
  f.bytes = bytes;
  if (bytes.size() < 40) return f;
  size_t at = 40;
  while (at + 6 <= bytes.size()) {
    WmfRecord r;
    r.size = f.U32(at);
    r.function = f.U16(at + 4);
    if (r.size < 3 || at + 2ull * r.size > bytes.size()) return f;
    r.params.assign(bytes.begin() + static_cast<long>(at + 6), bytes.begin() + static_cast<long>(at + 2 * r.size));
    at += 2ull * r.size;
    f.records.push_back(std::move(r));
    if (f.records.back().function == 0) break;
  }
  f.wellFormed = at == bytes.size() && !f.records.empty() && f.records.back().function == 0 &&
                 f.records.back().size == 3;
  return f;
}

// Playback's object table: a created object takes the lowest free index.
// Returns an empty string when every select and delete names a live object
// that playback assigned, and all indices lie in 0..3; else what went wrong.
inline std::string CheckObjectTable(const WmfFile &f) {
  bool used[16] = {};
  int justCreated = -1;
  for (const auto &r : f.records) {
    bool create = r.function == 0x02FA || r.function == 0x02FB || r.function == 0x02FC || r.function == 0x0142;
    if (create) {
      int i = 0;
      while (i < 16 && used[i]) ++i;
      if (i >= 4) return "object table grows beyond four entries";
      used[i] = true;
      justCreated = i;
      continue;
    } else if (r.function == 0x012D || r.function == 0x01F0) {
      int i = r.Word(0);
      if (i < 0 || i > 3) return "index out of 0..3: " + std::to_string(i);
      if (!used[i]) return "names an empty index " + std::to_string(i);
      if (r.function == 0x012D && justCreated >= 0 && i != justCreated)
        return "selects " + std::to_string(i) + " instead of the object just created";
      if (r.function == 0x01F0) used[i] = false;
    }
    justCreated = -1;
  }
  return "";
}

// Loading a filter library and running one conversion through it: what
// keelconv does for each file, and what tests use to call a filter.
#pragma once

#include <cstdint>
#include <string>

#include "filter_entry.h"

class FilterLibrary {
 public:
  FilterLibrary() = default;
  ~FilterLibrary();
  FilterLibrary(const FilterLibrary &) = delete;
  FilterLibrary &operator=(const FilterLibrary &) = delete;

  // Loads lib<name>.so from `directory`; false with a reason in *error.
  bool Load(const std::string &directory, const std::string &name, std::string *error);
  const std::string &name() const { return name_; }

  // By names through NRVG.  `option` is the block's input/output option,
  // `secondOption` its second option word.
  int16_t Convert(const std::string &input, const std::string &output, ProgressProc progress = nullptr,
                  int32_t option = 0, int32_t secondOption = 0) const;
  // Through NRVGEMB with two file objects made here, as a host holding an
  // embedded picture would.
  int16_t ConvertEmbedded(const std::string &input, const std::string &output, int32_t option = 0,
                          int32_t secondOption = 0) const;

  // The raw entry points, for tests that build their own objects.
  using NrvgFn = int16_t (*)(FilterParams *);
  using NrvgembFn = int16_t (*)(HGLOBAL, HGLOBAL, int32_t, int32_t);
  using LibmainFn = int16_t (*)(uint16_t, uint16_t, uint16_t, const char *);
  using WepFn = int16_t (*)(int16_t);
  NrvgFn nrvg() const { return nrvg_; }
  NrvgembFn nrvgemb() const { return nrvgemb_; }

 private:
  void *handle_ = nullptr;
  std::string name_;
  NrvgFn nrvg_ = nullptr;
  NrvgembFn nrvgemb_ = nullptr;
  LibmainFn libmain_ = nullptr;
  WepFn wep_ = nullptr;
};

// Loads lib<name>.so from `directory` into this process for good, without
// calling it: the processes this one forks then find it loaded, and each
// Load there is only its entry points and LIBMAIN.  A library that cannot
// be loaded is left for Load to report.
void KeepFilterLoaded(const std::string &directory, const std::string &name);

// The folder keelconv loads filters from: KEELCONV_FILTERS, or ../lib beside
// the running program.
std::string DefaultFilterDirectory();
// ../lib beside the running program, where the kit's own libraries are.
std::string ProgramLibraryDirectory();

// One line that says what a result code means for a given filter.
std::string ResultMeaning(int16_t code, const std::string &filter);

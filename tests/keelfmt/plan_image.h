// The image a successful format leaves: the volume plan applied to a
// diskette whose every byte the low-level format set to F6h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "volume_plan.h"

inline std::vector<std::uint8_t> ExpandPlan() {
  auto plan = VolumePlan();
  std::vector<std::uint8_t> image(2880 * 512, 0xF6);
  std::size_t pos = 0;
  for (std::size_t block = 0; block < 2880 && pos < plan.size(); ++block) {
    std::uint8_t tag = plan[pos++];
    auto sector = image.begin() + static_cast<std::ptrdiff_t>(block * 512);
    if (tag == kPlanTagZero) {
      std::fill_n(sector, 512, 0);
    } else if (tag != kPlanTagFormatted) {
      std::copy_n(plan.begin() + static_cast<std::ptrdiff_t>(pos), 512, sector);
      pos += 512;
    }
  }
  return image;
}

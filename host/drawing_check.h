// Whether a finished output draws anything at all: a conversion can succeed
// and still leave only the picture's frame and settings, when every record
// of the input was one the kit skips.
#pragma once

#include <optional>
#include <string>

#include "picture_format.h"

// True when the file holds a drawing record; false when it holds none;
// nothing when its format is not one this check reads or it cannot be read.
std::optional<bool> OutputDraws(const std::string &path, TargetFormat format);

// A floppy image whose boot sector prints a mark on the screen and stops:
// which image a boot started is read off the screen.
#pragma once

#include <cstddef>
#include <string>

#include "work_dir.h"

namespace testing_support {

// marked_image: size in bytes, the mark -> the image: the boot sector's code
// and the mark, the boot signature, and every later sector beginning with
// its own number (so that no two sectors are alike).
Bytes marked_image(std::size_t size, const std::string& marker);

}  // namespace testing_support

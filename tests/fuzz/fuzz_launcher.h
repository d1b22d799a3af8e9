// What the branding targets brand with: the real bare launcher, named by LAUNCHER_EXE, and
// a small icon.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzz {

inline const std::string& BareLauncher() {
  static const std::string bytes = [] {
    const char* path = std::getenv("LAUNCHER_EXE");
    std::ifstream in(path != nullptr ? path : "", std::ios::binary);
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (read.empty()) {
      std::fprintf(stderr, "set LAUNCHER_EXE to the bare launcher.exe (build the windows preset first)\n");
      std::abort();
    }
    return read;
  }();
  return bytes;
}

// One 16x16 image of 32 bits, as a well-formed .ico file.
inline std::string SmallIcon() {
  std::string icon("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x68\x04\0\0\x16\0\0\0", 22);
  std::string bitmap(40, '\0');
  bitmap[0] = 40;
  bitmap[4] = 16;
  bitmap[8] = 32;
  bitmap[12] = 1;
  bitmap[14] = 32;
  bitmap += std::string(16 * 16 * 4 + 16 * 4, '\x55');
  return icon + bitmap;
}

}  // namespace fuzz

// Stands in for xorriso where the real one would succeed: says what went wrong on both of
// its streams, as xorriso does, writes no image and fails.
#include <cstdio>

int main() {
  std::printf("xorriso 1.5.6 : RockRidge filesystem manipulator (a stand-in)\n");
  std::fflush(stdout);
  std::fprintf(stderr, "xorriso : FAILURE : the stand-in writes no image\n");
  return 5;
}

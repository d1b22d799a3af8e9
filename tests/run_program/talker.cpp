// Stands in for a program that the tool runs: prints each WORD on a line of its standard
// output, then OUT_BYTES of 'o' there and ERR_BYTES of 'e' on its standard error, and ends
// with EXIT_CODE.
//
//   talker EXIT_CODE OUT_BYTES ERR_BYTES [WORD ...]
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) return 100;
  for (int index = 4; index < argc; ++index) std::printf("%s\n", argv[index]);
  const long out_bytes = std::atol(argv[2]);
  const long err_bytes = std::atol(argv[3]);
  // In turns, so that the reader has to take both streams as they come.
  for (long out = 0, err = 0; out < out_bytes || err < err_bytes;) {
    for (int step = 0; step < 1000 && out < out_bytes; ++step, ++out) std::fputc('o', stdout);
    std::fflush(stdout);
    for (int step = 0; step < 1000 && err < err_bytes; ++step, ++err) std::fputc('e', stderr);
    std::fflush(stderr);
  }
  return std::atoi(argv[1]);
}

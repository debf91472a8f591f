#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--version") == 0)) {
    std::printf("mirvo %s\n", MIRVO_VERSION);
    return 0;
  }
  std::printf("mirvo %s: the simulation engine is being built; the screen and the job runner are not there yet.\n",
              MIRVO_VERSION);
  return 0;
}

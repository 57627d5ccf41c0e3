// A stand-in for a downloaded launcher installer: writes its own path and arguments into the file that
// INSTALLER_STAND_IN_MARK names, so the test sees that it ran and from where.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* mark = std::getenv("INSTALLER_STAND_IN_MARK");
  if (mark == nullptr) return 2;
  std::string line = argv[0];
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  FILE* file = std::fopen(mark, "wb");
  if (file == nullptr) return 3;
  std::fputs(line.c_str(), file);
  std::fclose(file);
  return 0;
}

// A stand-in game client for the Windows command tests (the Linux tests use a shell script):
// started without arguments it appends "<working folder> <argument count> <LAUNCHER_TEST_MARK>" to
// started.txt in its working folder and ends; with "--sleep N" it stays alive N seconds.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
  }
  const char* mark = std::getenv("LAUNCHER_TEST_MARK");
  std::ofstream("started.txt", std::ios::app | std::ios::binary)
      << std::filesystem::current_path().string() << ' ' << argc - 1 << ' ' << (mark != nullptr ? mark : "") << '\n';
  return 0;
}

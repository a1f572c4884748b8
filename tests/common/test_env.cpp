// Temporary folders and file fixtures for the test suites.
#include "test_env.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qmtest {

// Gives each test process one root folder below /tmp, made on first use and removed through an
// exit handler, and hands out numbered folders inside it.
static std::string temp_root;
static std::string home;

static void remove_root() {
  // The error code overload keeps a failed removal from throwing while the process exits.
  std::error_code ec;
  if (!temp_root.empty()) fs::remove_all(temp_root, ec);
}

static const std::string& root() {
  if (temp_root.empty()) {
    char pattern[] = "/tmp/qmtest.XXXXXX";
    const char* dir = mkdtemp(pattern);
    temp_root = dir ? dir : "/tmp";
    std::atexit(remove_root);
  }
  return temp_root;
}

std::string make_temp_dir(const char* tag) {
  static int counter = 0;
  // The counter is shared by all tags, so asking twice for "logs" gives two different folders.
  std::string dir = root() + "/" + tag + std::to_string(++counter);
  fs::create_directories(dir);
  return dir;
}

const std::string& data_home() {
  if (home.empty()) home = make_temp_dir("home");
  return home;
}

void write_file(const std::string& path, const std::string& content) {
  // Missing parents are made here, so tests can name nested paths directly.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened reads as "", the same as an empty one.
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

}  // namespace qmtest

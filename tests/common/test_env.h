// Helpers shared by the test suites: a private per-user folder for each test
// process, temporary folders and small file fixtures.
#pragma once
#include <string>

namespace qmtest {

// A fresh folder under the process's temporary root; removed at exit.
std::string make_temp_dir(const char* tag);
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The XDG_DATA_HOME the test process runs with.
const std::string& data_home();

}  // namespace qmtest

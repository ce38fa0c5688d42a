// Shared pieces of the project tests: a scratch folder, whole-file reads and
// writes, and copies of the real 25 x 25 project to mutate.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavrel::testing {

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Replaces the first occurrence of `from` (which must be there).
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "'" << from << "' not in the text";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline const std::string kCropCpr = TAVREL_TEST_DATA "/defdap-io_testDataEBSD.cpr";
inline const std::string kCropCrc = TAVREL_TEST_DATA "/defdap-io_testDataEBSD.crc";
inline const std::string kCropCtf = TAVREL_TEST_DATA "/defdap-io_testDataEBSD.ctf";
inline const std::string kNickelCpr = TAVREL_EXAMPLES "/nickel.cpr";

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tavrel-prj-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  // Writes a project "<stem>.cpr" + "<stem>.crc"; returns the .cpr path.
  std::string Project(const std::string& stem, const std::string& cpr, const std::string& crc,
                      const std::string& crcExt = "crc") const {
    Spit(*this / (stem + ".cpr"), cpr);
    Spit(*this / (stem + "." + crcExt), crc);
    return *this / (stem + ".cpr");
  }
  // A copy of the real 25 x 25 project.
  std::string Crop(const std::string& stem = "crop") const {
    return Project(stem, Slurp(kCropCpr), Slurp(kCropCrc));
  }

 private:
  std::string path_;
};

}  // namespace tavrel::testing

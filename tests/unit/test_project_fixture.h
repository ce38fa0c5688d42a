// Shared pieces of the project tests: the real 25 x 25 project and other
// sample files, copies of them to mutate, and a folder to hold the copies.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace tavrel::testing {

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

// A scratch folder for projects: writes a project's two files, or copies
// the real 25 x 25 project, into itself.
class ProjectDir : public ScratchDir {
 public:
  ProjectDir() : ScratchDir("tavrel-prj-") {}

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
};

}  // namespace tavrel::testing

// The format table: which format a file name selects.
#include <gtest/gtest.h>

#include <string>

#include "io/formats.h"

using namespace tavrel;

TEST(FormatTable, FindsFormatsByName) {
  struct Case {
    const char* name;
    const char* format;  // the extension of the row found; nullptr: none
  } cases[] = {
      // The project, ANG and CTF rows go by the last three characters.
      {"a.cpr", "cpr"},
      {"C:\\maps\\A.CPR", "cpr"},
      {"a.ang", "ang"},
      {"a.ANG", "ang"},
      {"mapang", "ang"},
      {"a.xang", "ang"},
      {"ang", "ang"},
      {"a.Ctf", "ctf"},
      {"a.ctf.txt", nullptr},
      {"a.crc", nullptr},
      {"ab", nullptr},
      {"", nullptr},
      // The others by the whole extension after the last point.
      {"/data/scan.h5oina", "h5oina"},
      {"/data/scan.H5OINA", "h5oina"},
      {"scan.h5", "h5"},
      {"scan.oh5", "oh5"},
      {"scan.EdaxH5", "edaxh5"},
      {"scan.osc", "osc"},
      {"scan.OSC", "osc"},
      {"scanh5", nullptr},
      {"scan.xh5", nullptr},
      {"scan.h5oina.bak", nullptr},
      {"dir.h5/scan", nullptr},
      {"dir.osc\\scan", nullptr},
  };
  for (const auto& c : cases) {
    const MapFormat* f = FindMapFormat(c.name);
    if (!c.format) {
      EXPECT_EQ(f, nullptr) << c.name << " found " << (f ? f->extension : "");
    } else {
      ASSERT_NE(f, nullptr) << c.name;
      EXPECT_EQ(f->extension, c.format) << c.name;
    }
  }
}

TEST(FormatTable, ExtensionIsTheTextAfterTheLastPoint) {
  EXPECT_EQ(FileExtension("a.b.h5oina"), "h5oina");
  EXPECT_EQ(FileExtension("/x.y/z"), "");
  EXPECT_EQ(FileExtension("C:\\x.y\\z"), "");
  EXPECT_EQ(FileExtension("z."), "");
  EXPECT_EQ(FileExtension("z"), "");
}

TEST(FormatTable, EveryExtensionIsLowerCaseAndUnique) {
  const auto formats = MapFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    for (char ch : formats[i].extension) EXPECT_FALSE(ch >= 'A' && ch <= 'Z');
    if (formats[i].byLastThree) {
      EXPECT_EQ(formats[i].extension.size(), 3u);
    }
    for (size_t j = i + 1; j < formats.size(); ++j)
      EXPECT_NE(formats[i].extension, formats[j].extension);
  }
}

// Fuzzes the project header parser, the record decoder and the subsets file
// parser. The first byte chooses the target:
//   0: a project: two bytes (little-endian) of header length, the header
//      text, then the record bytes;
//   1: a subsets file for a project of 625 points;
//   anything else: INI text alone.
// Besides not crashing, each target checks that what it reads writes back
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "io/project/project_data.h"
#include "io/project/subsets_file.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void FuzzProject(std::string_view in) {
  if (in.size() < 2) return;
  const size_t length =
      static_cast<uint8_t>(in[0]) | static_cast<size_t>(static_cast<uint8_t>(in[1])) << 8;
  in.remove_prefix(2);
  if (length > in.size()) return;
  const std::string_view header = in.substr(0, length);
  const std::string_view records = in.substr(length);
  try {
    tavrel::ProjectData p = tavrel::ParseProjectHeader(header);
    Check(p.header.Text() == header);
    tavrel::LoadRecords(p, reinterpret_cast<const uint8_t*>(records.data()), records.size());
    Check(tavrel::EncodeRecords(p.layout, p.records) == records);
    for (int64_t i = 0; i < p.points; ++i) Check(p.records.phase[i] <= p.phases.size());
    tavrel::ProjectPhase extra;
    extra.name = "Added";
    tavrel::AddProjectPhase(p, extra);
    const tavrel::ProjectData again = tavrel::ParseProjectHeader(p.header.Text());
    Check(again.phases.size() == p.phases.size());
    Check(again.phases.back().name == "Added");
  } catch (const tavrel::ProjectError&) {
  }
}

void FuzzSubsets(std::string_view in) {
  constexpr int64_t kPoints = 625;
  try {
    const auto subsets = tavrel::ParseSubsets(in, kPoints);
    const std::string text = tavrel::FormatSubsets(subsets, kPoints);
    const auto again = tavrel::ParseSubsets(text, kPoints);
    Check(again.size() == subsets.size());
    for (size_t k = 0; k < subsets.size(); ++k) {
      Check(again[k].number == subsets[k].number);
      Check(again[k].name == subsets[k].name);
      Check(again[k].Runs() == subsets[k].Runs());
      Check(again[k].records == subsets[k].records);
    }
    Check(tavrel::FormatSubsets(again, kPoints) == text);
  } catch (const tavrel::SubsetFileError&) {
  }
}

void FuzzIni(std::string_view in) {
  try {
    tavrel::IniText ini(in);
    Check(ini.Text() == in);
    ini.Set("Phases", "Count", "3");
    if (ini.HasSection("Phase3"))
      ini.Set("Phase3", "a", "1");
    else
      ini.AddSection("Phase3", {{"a", "1"}}, "Phases");
    const tavrel::IniText again(ini.Text());
    Check(again.Get("Phases", "Count").value_or("") == "3");
    Check(again.Get("Phase3", "a").has_value());
  } catch (const tavrel::IniError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0]) {
    case 0:
      FuzzProject(in);
      break;
    case 1:
      FuzzSubsets(in);
      break;
    default:
      FuzzIni(in);
      break;
  }
  return 0;
}

// One project in memory: its header (.cpr) as text plus what the library
// interprets of it, and its records (.crc) as columns. Built in two steps so
// that the record file's size is checked against the header before anything
// is allocated for it: ParseProjectHeader, then LoadRecords.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/project/crc_records.h"
#include "io/project/ini_text.h"
#include "io/project/project_library.h"
#include "orientation/laue_group.h"

namespace tavrel {

struct ProjectPhase {
  std::string name;
  std::string reference;
  float a = 0, b = 0, c = 0;
  float alpha = 0, beta = 0, gamma = 0;
  int32_t laue = kNoLaueGroup;  // when the header gives none: the user is asked
  int32_t space = 0;
};

// Projects with more points than this are refused: pixel indices are 32-bit.
inline constexpr int64_t kMaxProjectPoints = INT32_MAX;
// A header larger than this is not a project header.
inline constexpr uint64_t kMaxHeaderBytes = 64u << 20;
// [Fields] Count above this is refused (real files list 8 to 20 fields).
inline constexpr int32_t kMaxFieldCount = 4096;

struct ProjectData {
  ProjectData() = default;
  // The column pointers point into this object's own vectors: moving keeps
  // them valid, copying would not.
  ProjectData(const ProjectData&) = delete;
  ProjectData& operator=(const ProjectData&) = delete;
  ProjectData(ProjectData&&) = default;
  ProjectData& operator=(ProjectData&&) = default;

  IniText header;
  int32_t mode = 0;  // 2: regular grid
  int32_t xCells = 0, yCells = 0;
  int64_t points = 0;
  double stepX = 0, stepY = 0;
  RecordLayout layout;
  std::vector<ProjectPhase> phases;
  RecordColumns records;

  // Columns of the values the getters serve; nullptr when the record has no
  // such field.
  float* euler[3] = {nullptr, nullptr, nullptr};
  uint8_t* bandContrast = nullptr;
  uint8_t* bandSlope = nullptr;

  // Bytes the record file must hold.
  uint64_t RecordBytes() const { return static_cast<uint64_t>(points) * layout.size; }
  void BindColumns();
};

// Interprets the header text. Raises ProjectError (without a file name) for
// a malformed line, a missing or bad grid, step, [Fields] list or phase count,
// a NoOfPoints that disagrees with the grid, or a grid above kMaxProjectPoints.
// The header keeps `owner` (the bytes of `text`) rather than a copy of the
// text, when one is given.
ProjectData ParseProjectHeader(std::string_view text, std::shared_ptr<const void> owner = {});

// Raises ProjectError when `size` is not the size the header implies.
void CheckRecordBytes(const ProjectData& project, uint64_t size);

// Decodes the records. Raises ProjectError when `size` is not the size the
// header implies, or when a point's phase number is above the phase count.
void LoadRecords(ProjectData& project, const uint8_t* data, uint64_t size);

// Appends a phase: a [PhaseN] section after the last phase section and the new
// [Phases] Count. Raises ProjectError past 255 phases or for a name or
// reference with a line break.
void AddProjectPhase(ProjectData& project, const ProjectPhase& phase);

// Shortest text that reads back as the same float.
std::string FloatText(float v);

}  // namespace tavrel

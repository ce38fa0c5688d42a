/*
 * Turns a project header into a ProjectData, checks the record file against it, decodes the
 * records, and appends phases by editing the header text. ParseProjectHeader reads the grid, the
 * steps, the field list and the phases, and raises ProjectError on any bad or inconsistent value.
 * CheckRecordBytes compares a file size with the size the header implies. LoadRecords, which must
 * come after the header is parsed, decodes the records into columns, binds the column pointers and
 * checks every point's phase number. AddProjectPhase keeps the [Phases] Count, the [PhaseN]
 * sections and the phases vector in step.
 */
#include "io/project/project_data.h"

#include <charconv>

#include "base/text.h"

namespace tavrel {

namespace {

// Marked noreturn so that callers can use a value after a failed check without an else branch.
[[noreturn]] void Bad(const std::string& what) { throw ProjectError(what); }

// Limits a value quoted in an error message to 40 bytes, followed by "..." when it is cut.
std::string Quoted(std::string_view v) {
  constexpr size_t kMax = 40;
  std::string out = "'" + std::string(v.substr(0, kMax));
  if (v.size() > kMax) out += "...";
  return out + "'";
}

// A missing key and a value that does not parse raise different messages, so the user can tell
// which one applies.
int32_t RequiredInt(const IniText& h, std::string_view section, std::string_view key) {
  const auto v = h.Get(section, key);
  if (!v) Bad("[" + std::string(section) + "] " + std::string(key) + " is missing");
  int32_t out;
  if (!ParseInt(*v, out))
    Bad("[" + std::string(section) + "] " + std::string(key) + " " + Quoted(*v) +
        " is not a whole number");
  return out;
}

double RequiredReal(const IniText& h, std::string_view section, std::string_view key) {
  const auto v = h.Get(section, key);
  if (!v) Bad("[" + std::string(section) + "] " + std::string(key) + " is missing");
  double out;
  if (!ParseFloat(*v, out))
    Bad("[" + std::string(section) + "] " + std::string(key) + " " + Quoted(*v) +
        " is not a number");
  return out;
}

// A missing or empty value gives `fallback`.
float OptionalReal(const IniText& h, std::string_view section, std::string_view key,
                   float fallback) {
  const auto v = h.Get(section, key);
  // A key that is present but empty is treated as missing, not as a bad number.
  if (!v || v->empty()) return fallback;
  double out;
  if (!ParseFloat(*v, out))
    Bad("[" + std::string(section) + "] " + std::string(key) + " " + Quoted(*v) +
        " is not a number");
  return static_cast<float>(out);
}

// Phases are numbered from 1, so PhaseSection(3) gives "Phase3".
std::string PhaseSection(size_t k) { return "Phase" + std::to_string(k); }

}  // namespace

std::string FloatText(float v) {
  char buf[32];
  // std::to_chars with no precision writes the shortest text that reads back as the same float; 32
  // bytes is more than any float needs.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void ProjectData::BindColumns() {
  // Each pointer points into a vector of records.columns, so this must run after the records are
  // decoded; a field the layout lacks gives nullptr.
  auto real = [&](int32_t code) -> float* {
    const int32_t f = layout.Find(code);
    return f < 0 ? nullptr : records.columns[f].real.data();
  };
  auto byte = [&](int32_t code) -> uint8_t* {
    const int32_t f = layout.Find(code);
    return f < 0 ? nullptr : records.columns[f].byte.data();
  };
  euler[0] = real(kFieldEuler1);
  euler[1] = real(kFieldEuler2);
  euler[2] = real(kFieldEuler3);
  bandContrast = byte(kFieldBC);
  bandSlope = byte(kFieldBS);
}

ProjectData ParseProjectHeader(std::string_view text, std::shared_ptr<const void> owner) {
  ProjectData p;
  try {
    p.header = IniText(text, std::move(owner));
  } catch (const IniError& e) {
    Bad(std::string("malformed header: ") + e.what());
  }
  const IniText& h = p.header;
  if (!h.HasSection("Job")) Bad("the header has no [Job] section");

  const auto job = h.Get("General", "JobMode");
  // A missing JobMode, or any value other than RegularGrid, gives mode 0.
  p.mode = job && SameText(*job, "RegularGrid") ? 2 : 0;

  p.xCells = RequiredInt(h, "Job", "xCells");
  p.yCells = RequiredInt(h, "Job", "yCells");
  if (p.xCells < 1 || p.yCells < 1)
    Bad("the grid of " + std::to_string(p.xCells) + " x " + std::to_string(p.yCells) +
        " points is empty or negative");
  // The product is formed in 64 bits: 50000 x 50000 is 2.5e9, which does not fit in an int32_t and
  // is then refused below.
  p.points = static_cast<int64_t>(p.xCells) * p.yCells;
  if (p.points > kMaxProjectPoints)
    Bad("the grid of " + std::to_string(p.xCells) + " x " + std::to_string(p.yCells) +
        " points is too large (at most " + std::to_string(kMaxProjectPoints) + " points)");
  // NoOfPoints is optional, and an empty value is ignored, but a value that is given must match
  // xCells x yCells.
  if (const auto v = h.Get("Job", "NoOfPoints"); v && !v->empty()) {
    int32_t declared;
    if (!ParseInt(*v, declared)) Bad("[Job] NoOfPoints " + Quoted(*v) + " is not a whole number");
    if (declared != p.points)
      Bad("[Job] NoOfPoints is " + std::to_string(declared) + " but the grid has " +
          std::to_string(p.xCells) + " x " + std::to_string(p.yCells) + " = " +
          std::to_string(p.points) + " points");
  }
  p.stepX = RequiredReal(h, "Job", "GridDistX");
  p.stepY = RequiredReal(h, "Job", "GridDistY");

  if (!h.HasSection("Fields")) Bad("the header has no [Fields] section");
  const int32_t fieldCount = RequiredInt(h, "Fields", "Count");
  // The bound also keeps the reserve below from growing with an absurd count.
  if (fieldCount < 0 || fieldCount > kMaxFieldCount)
    Bad("[Fields] Count " + std::to_string(fieldCount) + " is out of range (0 to " +
        std::to_string(kMaxFieldCount) + ")");
  std::vector<int32_t> codes;
  codes.reserve(static_cast<size_t>(fieldCount));
  // Field codes are read in order as Field1 up to FieldN; each one must be present and at least 1.
  for (int32_t k = 1; k <= fieldCount; ++k) {
    const std::string key = "Field" + std::to_string(k);
    const auto v = h.Get("Fields", key);
    if (!v) Bad("[Fields] Count is " + std::to_string(fieldCount) + " but " + key + " is missing");
    int32_t code;
    if (!ParseInt(*v, code) || code < 1)
      Bad("[Fields] " + key + " " + Quoted(*v) + " is not a field code (a whole number from 1)");
    codes.push_back(code);
  }
  try {
    p.layout = MakeLayout(codes);
  } catch (const RecordError& e) {
    Bad(std::string("[Fields]: ") + e.what());
  }

  int32_t phaseCount = 0;
  // A header without a [Phases] Count has no phases; the count is capped at 255 because phase
  // numbers are stored in a byte per point.
  if (const auto v = h.Get("Phases", "Count"); v) {
    if (!ParseInt(*v, phaseCount)) Bad("[Phases] Count " + Quoted(*v) + " is not a whole number");
    if (phaseCount < 0 || phaseCount > 255)
      Bad("[Phases] Count " + std::to_string(phaseCount) + " is out of range (0 to 255)");
  }
  for (int32_t k = 1; k <= phaseCount; ++k) {
    const std::string s = PhaseSection(static_cast<size_t>(k));
    if (!h.HasSection(s))
      Bad("[Phases] Count is " + std::to_string(phaseCount) + " but there is no [" + s +
          "] section");
    ProjectPhase ph;
    ph.name = std::string(h.Get(s, "StructureName").value_or(""));
    ph.reference = std::string(h.Get(s, "Reference").value_or(""));
    ph.a = OptionalReal(h, s, "a", 0);
    ph.b = OptionalReal(h, s, "b", 0);
    ph.c = OptionalReal(h, s, "c", 0);
    ph.alpha = OptionalReal(h, s, "alpha", 0);
    ph.beta = OptionalReal(h, s, "beta", 0);
    ph.gamma = OptionalReal(h, s, "gamma", 0);
    // No usable Laue group (none, not a number, or outside 1 to 11, which
    // would be computed as another group): 12, so that the user is asked.
    int32_t laue;
    const auto lv = h.Get(s, "LaueGroup");
    // An invalid Laue group is not an error: the phase gets kNoLaueGroup so that the user can be
    // asked.
    ph.laue = lv && ParseInt(*lv, laue) && IsLaueGroup(laue) ? laue : kNoLaueGroup;
    // A missing or empty SpaceGroup leaves space at 0, but a value that does not parse is refused.
    if (const auto sv = h.Get(s, "SpaceGroup"); sv && !sv->empty()) {
      if (!ParseInt(*sv, ph.space))
        Bad("[" + s + "] SpaceGroup " + Quoted(*sv) + " is not a whole number");
    }
    p.phases.push_back(std::move(ph));
  }
  return p;
}

void CheckRecordBytes(const ProjectData& p, uint64_t size) {
  // RecordBytes is points x layout.size: 100 x 50 points of 30 bytes need 150000 bytes.
  if (size != p.RecordBytes())
    Bad("the record file holds " + std::to_string(size) + " bytes, but " +
        std::to_string(p.xCells) + " x " + std::to_string(p.yCells) + " points of " +
        std::to_string(p.layout.size) + " bytes need " + std::to_string(p.RecordBytes()));
}

void LoadRecords(ProjectData& p, const uint8_t* data, uint64_t size) {
  // The size is checked first so that DecodeRecords never reads past the data.
  CheckRecordBytes(p, size);
  DecodeRecords(p.layout, data, p.points, p.records);
  p.BindColumns();
  // Phase numbers are checked once here, so that no reader ever meets a phase
  // number that names no phase.
  const uint8_t count = static_cast<uint8_t>(p.phases.size());
  const uint8_t* phase = p.records.phase.data();
  uint8_t highest = 0;
  // A single pass finds the highest phase number; the common case of a valid file does no further
  // work.
  for (int64_t i = 0; i < p.points; ++i) highest = phase[i] > highest ? phase[i] : highest;
  // Phase 0 is accepted, and so is anything up to the phase count; count fits in a byte because
  // there are at most 255 phases.
  if (highest > count) {
    int64_t i = 0;
    while (phase[i] <= count) ++i;
    Bad("point " + std::to_string(i) + " (column " + std::to_string(i % p.xCells) + ", row " +
        std::to_string(i / p.xCells) + ") has phase " + std::to_string(phase[i]) +
        " but the project has " + std::to_string(count) + " phase" + (count == 1 ? "" : "s"));
  }
}

void AddProjectPhase(ProjectData& p, const ProjectPhase& ph) {
  if (p.phases.size() >= 255) Bad("a project holds at most 255 phases");
  // Each value has to stay on its own header line; a line break would add a line that Index would
  // read as a separate entry.
  if (HasLineBreak(ph.name) || HasLineBreak(ph.reference))
    Bad("a phase name or reference may not contain a line break");
  const size_t k = p.phases.size() + 1;
  const std::string s = PhaseSection(k);
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"StructureName", ph.name},
      {"Reference", ph.reference},
      {"Enabled", "True"},
      {"a", FloatText(ph.a)},
      {"b", FloatText(ph.b)},
      {"c", FloatText(ph.c)},
      {"alpha", FloatText(ph.alpha)},
      {"beta", FloatText(ph.beta)},
      {"gamma", FloatText(ph.gamma)},
      {"LaueGroup", std::to_string(ph.laue)},
      {"SpaceGroup", std::to_string(ph.space)},
  };
  // Count is set first; when [Phases] is missing, Set creates it at the end, so the AddSection
  // below always finds something to follow when k is 1.
  p.header.Set("Phases", "Count", std::to_string(k));
  if (p.header.HasSection(s)) {
    // A stale section of that name (beyond the old count): take it over.
    for (const auto& [key, value] : keys) p.header.Set(s, key, value);
  } else {
    // The new section goes after [Phases] for the first phase and after [Phase(k-1)] otherwise, so
    // the phase sections stay in order.
    p.header.AddSection(s, keys, k == 1 ? std::string("Phases") : PhaseSection(k - 1));
  }
  // The phases vector grows only after the header has been changed, keeping its size equal to the
  // Count now written.
  p.phases.push_back(ph);
}

}  // namespace tavrel

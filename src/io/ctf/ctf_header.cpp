// The header of a CTF file: the key lines, the phase lines, the column names,
// the decimal separator, and the check of the grid against the file's size;
// and the reader's error messages.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include "base/text.h"
#include "io/ctf/ctf_parser.h"
#include "orientation/laue_group.h"

namespace tavrel::ctf {

namespace {

// Field k of a tab-separated line (empty when the line has fewer).
std::string_view FieldOf(std::string_view text, int k) {
  for (; k > 0; --k) {
    const size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return {};
    text.remove_prefix(tab + 1);
  }
  return text.substr(0, text.find('\t'));
}

// Every field of a line split at `separator`.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t at = text.find(separator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

bool ContainsText(std::string_view s, std::string_view part) {
  for (size_t i = 0; i + part.size() <= s.size(); ++i)
    if (SameText(s.substr(i, part.size()), part)) return true;
  return false;
}

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A value written with a decimal comma: a comma and no point.
bool HasDecimalComma(std::string_view v) {
  return v.find(',') != std::string_view::npos && v.find('.') == std::string_view::npos;
}

// True when `text` holds the header up to the column-name line, or up to a
// line at which reading it stops: the lines ReadKeys and FindColumnLine walk.
bool HeaderEndsIn(std::string_view text) {
  LineCursor c(text);
  if (c.Next().pastEnd) return false;
  for (;;) {
    const Line l = c.Next();
    if (l.pastEnd) return false;
    const std::string_view key = Trim(FieldOf(l.text, 0));
    if (SameText(key, "Phase")) return true;
    if (SameText(key, "Phases")) break;
  }
  for (;;) {
    const Line l = c.Next();
    if (l.pastEnd) return false;
    if (FieldOf(l.text, 0).find(';') == std::string_view::npos) return true;
  }
}

}  // namespace

// ---------------------------------------------------------------- errors

void CtfParser::FailAt(int64_t line, const std::string& what) const {
  throw CtfFormatError(file_ + ", line " + std::to_string(line) + ": " + what, line);
}

void CtfParser::FailRow(int64_t number, int fields) const {
  FailAt(number, "data row has " + Plural(fields, "field", "fields") + ", " +
                     std::to_string(needed_) + " needed (up to the \"" +
                     columnNames_[static_cast<size_t>(needed_ - 1)] + "\" column)");
}

void CtfParser::FailNumber(int64_t number, int column, std::string_view text) const {
  const Column c = columns_[static_cast<size_t>(column)];
  const bool integer = c == Column::kPhase || c == Column::kBC || c == Column::kBS ||
                       c == Column::kBands || c == Column::kError;
  FailAt(number, columnNames_[static_cast<size_t>(column)] + ": '" + std::string(text) +
                     (integer ? "' is not a valid integer value"
                              : "' is not a valid floating point value" +
                                    std::string(point_ == ',' ? " with a decimal comma" : "")));
}

// ------------------------------------------------------------- numbers

bool CtfParser::ParseReal(std::string_view s, double& value) const {
  if (point_ == '.') return ParseFloat(s, value);
  if (s.find('.') != std::string_view::npos) return false;
  std::string copy(s);
  std::replace(copy.begin(), copy.end(), ',', '.');
  return ParseFloat(copy, value);
}

double CtfParser::HeaderReal(int64_t number, std::string_view text,
                             const std::string& label) const {
  double v;
  if (!ParseReal(text, v))
    FailAt(number, label + ": '" + std::string(text) + "' is not a valid floating point value" +
                       (point_ == ',' ? " with a decimal comma" : ""));
  return v;
}

int32_t CtfParser::HeaderInt(const KeyLine& key, std::string_view label) const {
  int32_t v;
  if (!ParseInt(key.value, v))
    FailAt(key.line.number,
           std::string(label) + ": '" + std::string(key.value) + "' is not a valid integer value");
  if (v < 0) FailAt(key.line.number, std::string(label) + " " + std::to_string(v) + " is negative");
  return v;
}

// ---------------------------------------------------------------- header

// The first line names the format; then "Key<TAB>Value" lines in any order up
// to the "Phases" line. Keys are compared in any case; a key given twice
// counts the first time; lines of other keys are skipped.
void CtfParser::ReadKeys() {
  const Line first = NextLine();
  if (first.pastEnd) FailAt(1, "the file is empty");
  if (!ContainsText(first.text, "Channel Text File"))
    FailAt(1, "not a CTF file: the first line is not \"Channel Text File\"");
  for (;;) {
    const Line l = NextLine();
    if (l.pastEnd) FailAt(l.number - 1, "the file ends without a \"Phases\" line");
    const std::string_view key = Trim(FieldOf(l.text, 0));
    const KeyLine found{l, Trim(FieldOf(l.text, 1)), true};
    if (SameText(key, "Phases")) {
      phases_ = found;
      return;
    }
    if (SameText(key, "Phase")) FailAt(l.number, "the column names come before a \"Phases\" line");
    for (auto [name, slot] : {std::pair{"JobMode", &jobMode_},
                              {"XCells", &xCells_},
                              {"YCells", &yCells_},
                              {"XStep", &xStep_},
                              {"YStep", &yStep_}})
      if (SameText(key, name) && !slot->found) *slot = found;
    for (auto [name, slot] :
         {std::pair{"AcqE1", &acqE_[0]}, {"AcqE2", &acqE_[1]}, {"AcqE3", &acqE_[2]}})
      if (SameText(key, name) && !slot->found) *slot = found;
    if (acquisitionLine_.empty() && SameText(Trim(FieldOf(l.text, 1)), "Mag"))
      acquisitionLine_ = l.text;
  }
}

// The phase lines run from the line after "Phases" to the column-name line:
// a phase line begins with its lattice lengths "a;b;c", the column names
// with a name (in any order). There must be as many phase lines as "Phases"
// says. They are only counted here (a count far beyond the file's lines
// allocates nothing) and read again by ForEachPhaseLine.
void CtfParser::FindColumnLine() {
  Line l = NextLine();
  firstPhaseLine_ = l.pastEnd ? text_.size() : static_cast<size_t>(l.text.data() - text_.data());
  int64_t count = 0;
  while (!l.pastEnd && FieldOf(l.text, 0).find(';') != std::string_view::npos) {
    ++count;
    l = NextLine();
  }
  if (l.pastEnd)
    FailAt(l.number - 1,
           "the file ends without the column-name line (Phase, X, Y, ...) after its phase lines");
  if (count != nph_)
    FailAt(phases_.line.number, "\"Phases\" gives " + Plural(nph_, "phase", "phases") + " but " +
                                    Plural(count, "phase line follows", "phase lines follow") +
                                    " before the column names (line " + std::to_string(l.number) +
                                    ")");
  columnLine_ = l;
}

template <class F>
void CtfParser::ForEachPhaseLine(F&& f) const {
  LineCursor c(text_.substr(firstPhaseLine_));
  for (int32_t k = 0; k < nph_; ++k) f(phases_.line.number + 1 + k, c.Next().text);
}

// Some files are written with a decimal comma ("XStep 0,5", "3,231;3,231;5,148").
// The steps and the lattice constants tell: one of them with a comma and no
// point makes the comma the separator of the whole file.
void CtfParser::DetectDecimalComma() {
  bool comma = HasDecimalComma(xStep_.value) || HasDecimalComma(yStep_.value);
  ForEachPhaseLine([&](int64_t, std::string_view text) {
    for (int k = 0; k < 2; ++k)
      for (std::string_view v : Split(FieldOf(text, k), ';')) comma = comma || HasDecimalComma(v);
  });
  point_ = comma ? ',' : '.';
}

void CtfParser::ReadGridKeys() {
  map_.XCells = HeaderInt(xCells_, "XCells");
  map_.YCells = HeaderInt(yCells_, "YCells");
  map_.stepX = HeaderReal(xStep_.line.number, xStep_.value, "XStep");
  map_.stepY = HeaderReal(yStep_.line.number, yStep_.value, "YStep");
}

void CtfParser::ReadAcquisition() {
  TAcquisition& a = map_.Acquisition;
  a = TAcquisition();
  auto number = [this](std::string_view text, double& to) {
    double v;
    if (ParseReal(Trim(text), v)) to = v;
  };
  for (int k = 0; k < 3; ++k)
    if (acqE_[k].found) number(acqE_[k].value, a.euler[k]);
  // "...(CS0)!<TAB>Mag<TAB>100<TAB>Coverage<TAB>100<TAB>Device<TAB>0<TAB>KV<TAB>15..."
  const std::vector<std::string_view> f = Split(acquisitionLine_, '\t');
  for (size_t k = 1; k + 1 < f.size(); k += 2) {
    const std::string_view key = Trim(f[k]);
    for (auto [name, slot] : {std::pair{"Mag", &a.magnification},
                              {"Coverage", &a.coverage},
                              {"KV", &a.kV},
                              {"TiltAngle", &a.tiltAngle},
                              {"TiltAxis", &a.tiltAxis}})
      if (SameText(key, name)) number(f[k + 1], *slot);
  }
}

// A phase line: "a;b;c<TAB>alpha;beta;gamma<TAB>Name<TAB>LaueGroup<TAB>SpaceGroup"
// and free fields after it. A Laue group that is missing or not 1..11 is
// asked for later; a missing or empty space group is 0.
std::vector<PendingPhase> CtfParser::ReadPhaseLines() const {
  std::vector<PendingPhase> phases;
  ForEachPhaseLine([&](int64_t number, std::string_view text) {
    const std::vector<std::string_view> fields = Split(text, '\t');
    if (fields.size() < 3)
      FailAt(number, "phase line has " +
                         Plural(static_cast<int64_t>(fields.size()), "field", "fields") +
                         ", at least 3 needed (lattice lengths, lattice angles, name)");
    float v[6];
    static constexpr const char* kLabels[2] = {"lattice lengths", "lattice angles"};
    static constexpr const char* kNames[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (int k = 0; k < 2; ++k) {
      const std::vector<std::string_view> parts = Split(fields[static_cast<size_t>(k)], ';');
      if (parts.size() != 3)
        FailAt(number, std::string(kLabels[k]) + " '" +
                           std::string(fields[static_cast<size_t>(k)]) +
                           "': " + Plural(static_cast<int64_t>(parts.size()), "value", "values") +
                           ", 3 needed");
      for (int i = 0; i < 3; ++i) {
        const std::string label = std::string("lattice constant ") + kNames[3 * k + i];
        const std::string_view part = Trim(parts[static_cast<size_t>(i)]);
        const double d = HeaderReal(number, part, label);
        if (std::fabs(d) > std::numeric_limits<float>::max())
          FailAt(number,
                 label + ": '" + std::string(part) + "' is out of the single precision range");
        v[3 * k + i] = static_cast<float>(d);
      }
    }
    PendingPhase p;
    p.phase.Name = std::string(fields[2]);
    p.phase.a = v[0];
    p.phase.b = v[1];
    p.phase.c = v[2];
    p.phase.alpha = v[3];
    p.phase.beta = v[4];
    p.phase.gamma = v[5];
    int32_t laue = 0;
    if (fields.size() > 3 && ParseInt(Trim(fields[3]), laue) && IsLaueGroup(laue))
      p.phase.LaueGroup = laue;
    else
      p.askLaue = true;
    const std::string_view space = fields.size() > 4 ? Trim(fields[4]) : std::string_view();
    if (!space.empty() && !ParseInt(space, p.phase.Spacegroup))
      FailAt(number, "space group: '" + std::string(space) + "' is not a valid integer value");
    phases.push_back(std::move(p));
  });
  return phases;
}

// Columns are found by name, in any case; the first of two equal names
// counts. Phase and Euler1..3 are needed; BC and BS are read when options
// ask for them and the file has them.
void CtfParser::ReadColumnNames(const LoadOptions& options) {
  const std::vector<std::string_view> names = Split(columnLine_.text, '\t');
  auto find = [&](std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (SameText(Trim(names[i]), name)) return static_cast<int>(i);
    return -1;
  };
  struct Want {
    const char* name;
    Column column;
    bool read;
    bool required;
  } const wants[] = {
      {"Phase", Column::kPhase, true, true},
      {"Euler1", Column::kEuler1, true, true},
      {"Euler2", Column::kEuler2, true, true},
      {"Euler3", Column::kEuler3, true, true},
      {"BC", Column::kBC, options.bandContrast, false},
      {"BS", Column::kBS, options.bandSlope, false},
      {"MAD", Column::kMAD, options.meanAngularDeviation, false},
      {"Bands", Column::kBands, options.bandsAndError, false},
      {"Error", Column::kError, options.bandsAndError, false},
  };
  constexpr int kWants = static_cast<int>(std::size(wants));
  int at[kWants];
  int last = 0;
  for (int k = 0; k < kWants; ++k) {
    at[k] = wants[k].read ? find(wants[k].name) : -1;
    if (wants[k].required && at[k] < 0)
      FailAt(columnLine_.number,
             "no \"" + std::string(wants[k].name) + "\" column among the column names");
    last = std::max(last, at[k]);
  }
  columns_.assign(static_cast<size_t>(last) + 1, Column::kSkip);
  numbers_ = 0;
  for (int k = 0; k < kWants; ++k) {
    if (at[k] < 0) continue;
    columns_[static_cast<size_t>(at[k])] = wants[k].column;
    ++numbers_;
  }
  needed_ = last + 1;
  columnNames_.assign(names.begin(), names.begin() + needed_);
  readBC_ = at[4] >= 0;
  readBS_ = at[5] >= 0;
  readMAD_ = at[6] >= 0;
  readBands_ = at[7] >= 0;
  readError_ = at[8] >= 0;
  // What the rows hold beyond the grid position and the orientation.
  map_.SourceColumns.clear();
  for (std::string_view name : names) {
    name = Trim(name);
    bool known = name.empty();
    for (const char* skip : {"Phase", "X", "Y", "Euler1", "Euler2", "Euler3"})
      known = known || SameText(name, skip);
    if (!known) map_.SourceColumns.emplace_back(name);
  }
}

// Checks the grid against the file before any pixel array is sized.
//
// A data row holds at least its needed fields: one character for each one
// read as a number, nothing for the others, and a tab between two; every row
// but the last ends with a line feed. So L rows take at least L * (needed +
// numbers) - 1 bytes from the first row on, and a file shorter than that must
// fail while reading its rows; it is refused here instead, before the arrays
// of 53 bytes per cell are sized.
void CtfParser::CheckGrid(size_t firstRow) const {
  const int32_t nx = map_.XCells, ny = map_.YCells;
  const std::string grid =
      "XCells " + std::to_string(nx) + " x YCells " + std::to_string(ny) + " cells";
  const int64_t n = static_cast<int64_t>(nx) * ny;
  // Pixel indices are 32-bit and MisT holds n + XCells entries.
  if (n + nx > std::numeric_limits<int32_t>::max())
    FailAt(xCells_.line.number, grid + " are more than the " +
                                    std::to_string(std::numeric_limits<int32_t>::max()) +
                                    " a map can hold");
  const int64_t available =
      static_cast<int64_t>(fileSize_ - std::min<uint64_t>(firstRow, fileSize_));
  const int64_t rowBytes = needed_ + numbers_;
  if (n > 0 && n > (available + 1) / rowBytes)
    FailAt(xCells_.line.number, grid + " need " + std::to_string(n) + " data rows from line " +
                                    std::to_string(columnLine_.number + 1) + " on, but the " +
                                    std::to_string(available) +
                                    " bytes left in the file hold at most " +
                                    std::to_string((available + 1) / rowBytes));
  // A grid without cells reads no row, but MisT still takes XCells entries
  // and the neighbour step walks every row: a side longer than the file has
  // bytes is refused too.
  if (n == 0 && static_cast<uint64_t>(std::max(nx, ny)) > fileSize_)
    FailAt(xCells_.line.number,
           grid + ": a side longer than the " + std::to_string(fileSize_) + " bytes of the file");
}

std::optional<uint64_t> CtfParser::ReadHeader(std::string_view text, bool whole,
                                              const LoadOptions& options) {
  if (!whole && !HeaderEndsIn(text)) return std::nullopt;
  text_ = text;
  lines_ = LineCursor(text_);
  ReadKeys();
  if (jobMode_.found && !SameText(jobMode_.value, "Grid"))
    FailAt(jobMode_.line.number, "JobMode is '" + std::string(jobMode_.value) +
                                     "', not 'Grid': only maps measured on a grid can be read");
  for (auto [name, key] : {std::pair{"XCells", &xCells_},
                           {"YCells", &yCells_},
                           {"XStep", &xStep_},
                           {"YStep", &yStep_}})
    if (!key->found)
      FailAt(phases_.line.number,
             "no \"" + std::string(name) + "\" line before the \"Phases\" line");
  nph_ = HeaderInt(phases_, "Phases");
  FindColumnLine();
  DetectDecimalComma();
  ReadGridKeys();
  ReadAcquisition();
  pending_ = ReadPhaseLines();
  ReadColumnNames(options);
  const Line& c = columnLine_;
  const size_t firstRow =
      static_cast<size_t>(c.text.data() - text_.data()) + c.text.size() + c.end.size();
  CheckGrid(firstRow);
  return firstRow;
}

}  // namespace tavrel::ctf

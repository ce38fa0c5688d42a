// An EBSD orientation map: grid, phases, and per-pixel phase number,
// orientation, neighbour misorientations and pattern quality.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "map/grain_callbacks.h"
#include "map/phase.h"
#include "orientation/quat.h"

namespace tavrel {

enum class GridType { kSquare, kHexagonal };

// Values of the acquisition a map file's header may give (CTF files,
// projects, H5OINA files); NaN where the source gives none.
struct TAcquisition {
  static constexpr double kNone = __builtin_nan("");
  double magnification = kNone;
  double kV = kNone;                        // accelerating voltage
  double tiltAngle = kNone;                 // degrees
  double tiltAxis = kNone;                  // degrees
  double coverage = kNone;                  // % of the points with a solution
  double euler[3] = {kNone, kNone, kNone};  // acquisition Euler angles, degrees
};

class TEBSDMap {
 public:
  int32_t PrjID = 0;      // open project the map came from; 0 for other files
  bool square = false;    // square grid (ANG files); false for hexagonal
  int32_t ncol_odd = 0;   // ANG: points in rows with an even row number
  int32_t ncol_even = 0;  // ANG: points in rows with an odd row number
  int32_t XCells = 0;
  int32_t YCells = 0;
  double stepX = 0;
  double stepY = 0;
  std::vector<TPhase> ListPhase;  // phase number k is ListPhase[k - 1]
  std::string directory;          // folder of a project's file name
  std::string filename;           // the file the map was read from
  std::vector<int32_t> PhaseID;   // n entries; 0 = no solution
  std::vector<TQuat> G;           // n orientations
  std::vector<double> MisL;       // n + 1: angle to the left neighbour, or -1
  std::vector<double> MisT;       // n + XCells: angle to the top neighbour, or -1
  std::vector<uint8_t> BS;        // band slope, n entries or empty
  std::vector<uint8_t> BC;        // band contrast, n entries or empty
  // Image quality as the file gives it (ANG files, when LoadOptions asks for
  // it), n entries or empty. Pictures scale it to grey; BC keeps its byte.
  std::vector<float> IQ;
  // Confidence index (ANG files) and mean angular deviation in degrees (CTF
  // files, projects), when LoadOptions asks for them; n entries or empty.
  std::vector<float> CI;
  std::vector<float> MAD;
  // Number of bands and error code (0: solved; 3: no solution seen, as for
  // points a cleanup filled) of each point (CTF files, projects, H5OINA), when
  // LoadOptions asks for them; n entries or empty.
  std::vector<uint8_t> Bands;
  std::vector<uint8_t> Error;
  // The per-point columns the source file holds ("MAD", "BC", "CI", "Fit",
  // ...), whether loaded or not, in the file's order: what a conversion to
  // another format tells it loses.
  std::vector<std::string> SourceColumns;
  // The acquisition as the source's header gives it.
  TAcquisition Acquisition;

  // True only once Read has loaded every pixel and the neighbour
  // misorientations; a map left by a failed or interrupted load is never
  // complete.
  bool Complete = false;

  // The grid the pixels lie on. (`square` is the ANG files' own flag, which
  // stays false for maps that come from elsewhere.) On a hexagonal grid the
  // odd rows, counted from 0, are shifted right by half a step.
  GridType grid = GridType::kSquare;

  int32_t GetIndex(int32_t X, int32_t Y) const { return X + Y * XCells; }

  // Number of pixels, XCells * YCells.
  int64_t Cells() const { return static_cast<int64_t>(XCells) * YCells; }

  // Makes this map a copy of Map (both then refer to the same project).
  void assign(const TEBSDMap& Map);

  // Loads a map in one of the formats of io/formats.h, chosen by the last
  // three characters of the name in any case. Expected failures are shown
  // through the platform and give false; errors in the file's contents raise.
  // (Defined with the formats, in io/formats.cpp.)
  bool Read(const std::string& MyFilename, uint32_t handle, bool GetBC, bool GetBS);

  // Writes the map as a project (".cpr"), an ANG file from a template (".ang")
  // or a CTF file (".ctf"); a map from a project asks for its ANG template
  // with a file dialog. (io/formats.cpp.)
  bool SaveAs(const std::string& MyFilename, uint32_t handle);

  // Asks for a crystal file with a file dialog and appends the phase it
  // describes. (io/formats.cpp.)
  void AddPhase();
  // Appends a phase with these values; its operators follow from Laue.
  void AddPhase(const std::string& AStructureName, const std::string& AReference, float a, float b,
                float c, float alpha, float beta, float gamma, int32_t Laue, int32_t Space);

  // Segments the map into grains. (grains/detect.cpp.)
  void DetectGrain(double MisAngle, double MisComplAngle, TGrainID& GrainID, int32_t Algo,
                   TDoOnGrain& DoOnGrains, TDoAtBoundary& DoAtBoundary, uint32_t handle);

  // Sizes PhaseID and G to XCells * YCells, MisL to one more and MisT to
  // XCells more, and BC / BS when asked, all zeroed (the readers'
  // first step once the grid is known).
  // The memory is faulted in on `threads` threads (0: every core).
  void SizePixelArrays(bool withBC, bool withBS, int threads = 1);
  // Sizes IQ to n zeros, the same way.
  void SizeImageQuality(int threads);

  // Fills MisL and MisT from PhaseID and G (the last step of every load) on
  // `threads` threads (0: every core the process may run on); the result
  // does not depend on the count. Posts progress 50..99 to handle.
  void ComputeNeighbourMisorientations(uint32_t handle, int threads = 1);
  // MisL and MisT of the pixels [begin, end), whose left and top neighbours
  // are loaded; pixels of a range depend on nothing another range writes.
  void ComputeMisorientations(int64_t begin, int64_t end);
  // The sentinels after the pixels: MisL[n] and MisT[n .. n + XCells) are -1.
  void FinishMisorientations();

  // Whether p is 0 (not indexed) or names a phase of the map.
  bool KnowsPhase(int32_t p) const { return p >= 0 && p <= static_cast<int32_t>(ListPhase.size()); }
  // Whether a pixel of phase p is indexed: p names a phase of the map.
  bool Indexed(int32_t p) const { return p >= 1 && p <= static_cast<int32_t>(ListPhase.size()); }

  // The Laue group of phase number p, or 0 when p names no phase of the map.
  int32_t LaueOf(int32_t p) const {
    return p >= 1 && p <= static_cast<int32_t>(ListPhase.size()) ? ListPhase[p - 1].LaueGroup : 0;
  }
};

// The first pixel whose phase number names no phase of the map and is not 0,
// or -1.
int64_t FirstUnknownPhase(const TEBSDMap& map);

}  // namespace tavrel

// The project library: registration, projects on disk (.cpr + .crc), phases,
// per-pixel measurements, subsets and crystal files. Project ids are the
// numbers PrjOpen returns; pixel indices are x + y * xCells; phase numbers
// start at 1 (0 = no solution); Euler angles are Bunge, in radians.
//
// A project that cannot be opened is reported by PrjOpen raising ProjectError.
// Calls on an id that names no open project, with a pixel index outside the
// grid, a phase number that names no phase or a subset number that names no
// subset raise ProjectError too. Ids count from 1 and are never reused while
// the process runs; opening a project that is already open gives a new id
// with its own copy of the header and the records (subsets are shared by
// every id of one project file).
//
// Files: "<name>.cpr" (header), "<name>.crc" (records) and, once a subset
// exists, "<name>.subsets" (see io/project/subsets_file.h). Every write
// replaces its file atomically.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "map/crystal_record.h"

namespace tavrel {

class ProjectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The project header: the library fills the caller's 2144 bytes; the program
// reads the X and Y steps, Doubles at these offsets.
inline constexpr size_t kProjectHeaderSize = 2144;
inline constexpr size_t kHeaderStepXOffset = 1816;
inline constexpr size_t kHeaderStepYOffset = 1824;

// Notification callback handed to AppRegister; the library never needs it.
using TNotifyProc = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

void AppRegister(const std::string& iniName, TNotifyProc notify, int32_t flags);
void AppUnregister();

int32_t PrjOpen(const std::string& fileName, int32_t flags);
int32_t PrjGetIndexFromPrjID(int32_t PrjID);
void UpdateAllClients(int32_t PrjID, int32_t what, int32_t how, int32_t index);
int32_t PrjGetProjectMode(int32_t PrjID);  // 2: regular grid
void PrjClose(int32_t PrjID);
void HeadGet(void* header, int32_t PrjID);  // fills kProjectHeaderSize bytes

int32_t PhaseGetCount(int32_t PrjID);
void PhaseGetCrySet(TCrySet* cry, int32_t PrjID, int32_t phase);  // phase from 1
void PhaseAdd(int32_t PrjID, const std::string& name, const std::string& reference, float a,
              float b, float c, float alpha, float beta, float gamma, int32_t laue, int32_t space,
              const std::string& extra1, const std::string& extra2);

int32_t PrjGetXCells(int32_t PrjID);
int32_t PrjGetYCells(int32_t PrjID);

int32_t MeasGetPhaseID(int32_t PrjID, int32_t index);
double MeasGetEuler1(int32_t PrjID, int32_t index);
double MeasGetEuler2(int32_t PrjID, int32_t index);
double MeasGetEuler3(int32_t PrjID, int32_t index);
uint8_t MeasGetBandContrast(int32_t PrjID, int32_t index);
uint8_t MeasGetBandSlope(int32_t PrjID, int32_t index);

void MeasSetPhaseID(int32_t PrjID, int32_t index, int32_t phase);
void MeasSetEuler1(int32_t PrjID, int32_t index, double angle);
void MeasSetEuler2(int32_t PrjID, int32_t index, double angle);
void MeasSetEuler3(int32_t PrjID, int32_t index, double angle);
void MeasSetBandContrast(int32_t PrjID, int32_t index, uint8_t value);
void MeasSetBandSlope(int32_t PrjID, int32_t index, uint8_t value);

void PrjSetFilename(int32_t PrjID, const std::string& fileName);
void PrjSave(int32_t PrjID);

// SubsetAdd creates a subset (numbers from 1) in memory. SubsetSet marks a
// point (value != 0) or clears it (0) in memory. A new subset reaches the
// subsets file complete, with its marks, and marks set on subsets already on
// disk reach it too, with the next SubsetCommit, FlushSubsets, PrjClose or
// PrjSave, or when the process ends normally; each of these writes the file in
// one replace, under a lock on the project that other processes take too,
// merging the subsets they have written meanwhile. A new subset is numbered
// after the last one on disk at that moment: its number changes when another
// process added a subset first (SubsetCommit tells the final one).
int32_t SubsetAdd(int32_t PrjID, const std::string& name, int32_t flags);
void SubsetSet(int32_t PrjID, int32_t subset, int32_t index, int32_t value);

// Crystal files (.cry).
void InitCrySet(TCrySet* cry, const std::string& fileName);

// The program's wrapper of the registration calls: with true it registers
// (AppRegister("CHANNEL5.INI", a callback that does nothing, 0)), with false it
// unregisters (AppUnregister()).
void ConnectCore(bool connect);

// Beyond the calls above, for the command-line tool and tests.

// Any field of a point's record by its field code (see io/project/crc_records.h;
// 0 is the phase byte), as a number. Raises ProjectError when the records
// have no such field.
double MeasGetField(int32_t PrjID, int32_t code, int32_t index);
// True when the project's records have a field with this code.
bool MeasHasField(int32_t PrjID, int32_t code);
// The field codes of the project's records, in the header's [Fields] order.
std::vector<int32_t> MeasFieldCodes(int32_t PrjID);
// The value of a key of the project's header ("Job", "Magnification"; names
// in any case, spaces ignored), or nullopt when it is not there.
std::optional<std::string> PrjGetHeaderValue(int32_t PrjID, const std::string& section,
                                             const std::string& key);
// The project file name (.cpr) the project was opened or last named with.
std::string PrjGetFilename(int32_t PrjID);
// The files of the project "<name>.cpr": the header, the names its record file
// may have (<name>.crc in the header's case, then lower and upper case) and
// the subsets file. Raises ProjectError for a name that is not "<name>.cpr".
std::vector<std::string> PrjFileNames(const std::string& fileName);

struct SubsetInfo {
  int32_t number;
  std::string name;
  int64_t count;
  std::vector<std::pair<std::string, std::string>> records;  // how it was made
};
std::vector<SubsetInfo> SubsetList(int32_t PrjID);
std::vector<int32_t> SubsetPoints(int32_t PrjID, int32_t subset);  // sorted pixel indices
// Raises ProjectError, naming the file and why, when `fileName` cannot be
// read or is not a crystal file: not INI text, no [Crystal] section, no
// StructureName. (InitCrySet itself fills what it can and reports nothing.)
void CheckCrystalFile(const std::string& fileName);
// Writes every subset change of every open project to disk now. Also runs by
// itself when the process ends normally.
void FlushSubsets();
// Writes the subset changes of the project (as FlushSubsets does for all) and
// returns the number `subset` has on disk afterwards.
int32_t SubsetCommit(int32_t PrjID, int32_t subset);
// Drops a subset that SubsetAdd made and that is not on disk yet (a job that
// failed half way). Raises ProjectError for a subset that is on disk.
void SubsetDiscard(int32_t PrjID, int32_t subset);
// Adds a record of how a subset that SubsetAdd made was made ("DetectionAngle",
// "3"); it reaches the file with the subset. Raises ProjectError for a key
// that is not letters and digits (or is "Count"), a value with a line break,
// or a subset that is on disk already.
void SubsetAddRecord(int32_t PrjID, int32_t subset, const std::string& key,
                     const std::string& value);
// Removes a subset from the subsets file in one replace, under the lock every
// writer takes (the file is read again under it: subsets other processes
// wrote meanwhile stay); the other subsets keep their numbers. Raises
// ProjectError when the file has no such subset.
void SubsetRemove(int32_t PrjID, int32_t subset);

}  // namespace tavrel

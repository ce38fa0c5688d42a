/*
 * Every project call fails or does nothing, so no project ever opens. Calls that take a project id
 * raise ProjectError through NoProject. Opening a project or reading a crystal file raises with
 * the file's name. Registration, client updates, closing and flushing ignore their arguments and
 * return. Callers therefore see a project library with no open projects, and every id they pass is
 * refused the same way.
 */
#include "vendor/hkl.h"

namespace tavrel {

namespace {
// [[noreturn]] lets the stubs below that return int32_t, double, uint8_t or vectors end without a
// return statement. PrjGetXCells(7), for example, raises "no open project with id 7".
[[noreturn]] void NoProject(int32_t PrjID) {
  throw ProjectError("no open project with id " + std::to_string(PrjID));
}
}  // namespace

void AppRegister(const std::string&, TNotifyProc, int32_t) {}
void AppUnregister() {}
int32_t PrjOpen(const std::string& fileName, int32_t) {
  throw ProjectError("cannot open project " + fileName);
}
int32_t PrjGetIndexFromPrjID(int32_t PrjID) { NoProject(PrjID); }
void UpdateAllClients(int32_t, int32_t, int32_t, int32_t) {}
int32_t PrjGetProjectMode(int32_t PrjID) { NoProject(PrjID); }
// Closing never raises, even for an id every other call refuses, so cleanup code can call it with
// any id.
void PrjClose(int32_t) {}
void HeadGet(void*, int32_t PrjID) { NoProject(PrjID); }
int32_t PhaseGetCount(int32_t PrjID) { NoProject(PrjID); }
void PhaseGetCrySet(TCrySet*, int32_t PrjID, int32_t) { NoProject(PrjID); }
void PhaseAdd(int32_t PrjID, const std::string&, const std::string&, float, float, float, float,
              float, float, int32_t, int32_t, const std::string&, const std::string&) {
  NoProject(PrjID);
}
int32_t PrjGetXCells(int32_t PrjID) { NoProject(PrjID); }
int32_t PrjGetYCells(int32_t PrjID) { NoProject(PrjID); }
int32_t MeasGetPhaseID(int32_t PrjID, int32_t) { NoProject(PrjID); }
double MeasGetEuler1(int32_t PrjID, int32_t) { NoProject(PrjID); }
double MeasGetEuler2(int32_t PrjID, int32_t) { NoProject(PrjID); }
double MeasGetEuler3(int32_t PrjID, int32_t) { NoProject(PrjID); }
uint8_t MeasGetBandContrast(int32_t PrjID, int32_t) { NoProject(PrjID); }
uint8_t MeasGetBandSlope(int32_t PrjID, int32_t) { NoProject(PrjID); }
void MeasSetPhaseID(int32_t PrjID, int32_t, int32_t) { NoProject(PrjID); }
void MeasSetEuler1(int32_t PrjID, int32_t, double) { NoProject(PrjID); }
void MeasSetEuler2(int32_t PrjID, int32_t, double) { NoProject(PrjID); }
void MeasSetEuler3(int32_t PrjID, int32_t, double) { NoProject(PrjID); }
void MeasSetBandContrast(int32_t PrjID, int32_t, uint8_t) { NoProject(PrjID); }
void MeasSetBandSlope(int32_t PrjID, int32_t, uint8_t) { NoProject(PrjID); }
void PrjSetFilename(int32_t PrjID, const std::string&) { NoProject(PrjID); }
void PrjSave(int32_t PrjID) { NoProject(PrjID); }
int32_t SubsetAdd(int32_t PrjID, const std::string&, int32_t) { NoProject(PrjID); }
void SubsetSet(int32_t PrjID, int32_t, int32_t, int32_t) { NoProject(PrjID); }
// The TCrySet is left as it was; only the exception reports the file.
void InitCrySet(TCrySet*, const std::string& fileName) {
  throw ProjectError("cannot read crystal file " + fileName);
}
// Raises instead of returning an empty list, so an empty result is never a sign of a project
// without subsets.
std::vector<SubsetInfo> SubsetList(int32_t PrjID) { NoProject(PrjID); }
std::vector<int32_t> SubsetPoints(int32_t PrjID, int32_t) { NoProject(PrjID); }
// There is nothing pending to write, so flushing has no effect.
void FlushSubsets() {}

}  // namespace tavrel

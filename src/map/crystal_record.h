// The crystal description record TCrySet (8560 bytes), which the project
// library fills from a project's phase or a crystal file and from which a
// phase is built. Multi-byte numbers are little-endian; texts are fixed arrays
// of 8-bit characters, zero-terminated when shorter than the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavrel {

using TStrucStr = char[21];
using TPathStr = char[81];

struct TVec3D {
  double x, y, z;
};
using TOM3x3Rec = TVec3D[3];
using TEulAngRec = double[3];
using TMatSet = TVec3D[288];

struct TAPU {
  int32_t NumberHemispheres;
  uint8_t gap0[4];
  double R;
  double Cx;
  double Cy;
  double XYRatio;
  int32_t NumberDirectionsDefineAPU;
  int32_t NumberDirectionsShowAPU;
  uint8_t ShowAPU[120];
  uint8_t DefineAPU[120];
  uint8_t IndicesPosition[20];
  uint8_t IndicesShowAPU[80];
  uint8_t IndicesDefineAPU[84];
};

struct TCrySet {
  TPathStr CryName;
  TStrucStr StructureName;
  TPathStr Reference;
  uint8_t gap0[1];
  float aCell;
  float bCell;
  float cCell;
  float alfa;
  float beta;
  float gamma;
  int32_t LaueGroup;
  int32_t SpaceGroup;
  TAPU FolAPU;
  TAPU ExtAPU;
  TEulAngRec MEul;
  TOM3x3Rec DirMatrix;
  TOM3x3Rec DirInvMat;
  TOM3x3Rec NorMatrix;
  TOM3x3Rec NorInvMat;
  int32_t NSR;
  uint8_t gap1[4];
  TMatSet SymRot;
  int32_t NPS;
  uint8_t gap2[4];
  uint8_t PseudoSymmetry[160];
};

static_assert(sizeof(TAPU) == 472);
static_assert(offsetof(TAPU, R) == 8);
static_assert(offsetof(TAPU, NumberDirectionsDefineAPU) == 40);
static_assert(offsetof(TAPU, ShowAPU) == 48);
static_assert(offsetof(TAPU, DefineAPU) == 168);
static_assert(offsetof(TAPU, IndicesPosition) == 288);
static_assert(offsetof(TAPU, IndicesShowAPU) == 308);
static_assert(offsetof(TAPU, IndicesDefineAPU) == 388);

static_assert(sizeof(TCrySet) == 8560);
static_assert(offsetof(TCrySet, CryName) == 0);
static_assert(offsetof(TCrySet, StructureName) == 81);
static_assert(offsetof(TCrySet, Reference) == 102);
static_assert(offsetof(TCrySet, aCell) == 184);
static_assert(offsetof(TCrySet, bCell) == 188);
static_assert(offsetof(TCrySet, cCell) == 192);
static_assert(offsetof(TCrySet, alfa) == 196);
static_assert(offsetof(TCrySet, beta) == 200);
static_assert(offsetof(TCrySet, gamma) == 204);
static_assert(offsetof(TCrySet, LaueGroup) == 208);
static_assert(offsetof(TCrySet, SpaceGroup) == 212);
static_assert(offsetof(TCrySet, FolAPU) == 216);
static_assert(offsetof(TCrySet, ExtAPU) == 688);
static_assert(offsetof(TCrySet, MEul) == 1160);
static_assert(offsetof(TCrySet, DirMatrix) == 1184);
static_assert(offsetof(TCrySet, DirInvMat) == 1256);
static_assert(offsetof(TCrySet, NorMatrix) == 1328);
static_assert(offsetof(TCrySet, NorInvMat) == 1400);
static_assert(offsetof(TCrySet, NSR) == 1472);
static_assert(offsetof(TCrySet, SymRot) == 1480);
static_assert(offsetof(TCrySet, NPS) == 8392);
static_assert(offsetof(TCrySet, PseudoSymmetry) == 8400);

// Fills a text field of a record: a shorter text ends with a zero byte, one of
// N or more characters fills the whole field without one. The field is
// expected to be zeroed beforehand.
template <size_t N>
void SetRecordText(char (&field)[N], std::string_view text) {
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

}  // namespace tavrel

// The inputs of an import, as the other families and the services see them
// (the face of boundary/input/): the import family of the C interface, over
// a builder the caller holds only as a pointer, and the shapefile and dBASE
// calls (which the exports write with) with the record of their last
// failure.
//
// The import family of the C interface: the bodies of pipImportInit,
// pipImportInitEx, pipImportTXBInit, pipImportInsert and pipImportTerm, which
// build one boundary file through one BoundaryBuilder.
// They take the context or the builder in place of a handle and return what
// the exported call returns; services that build boundary files of their own
// call them directly.
//
// Contracts on the border cases:
//   - PointLimit must be 1 to 55,000,000 and PolygonLimit 1 to 16,383; other
//     values give code 106 "Parameter out of range.  PointLimit = 55000000,
//     PolygonLimit = 16383." and -1.
//   - The limits are process-wide, those of the last successful init; each
//     builder keeps the values it was made with and checks its objects
//     against them, so imports with different limits do not disturb each
//     other.
//   - Every insert takes the next record number (1, 2, ...) and writes it to
//     the caller's record before anything can fail.
//   - Term with keep = 0 deletes the file; the builder is destroyed in both
//     cases.
//   - An import holds at most one input reader: an open destroys the reader before it, and a failed
//   open leaves none.
//     Close, another open and term with keep store the object a reader still
//     holds (one it has reported as read) before the reader goes.
//     Objects read and objects inserted go into the same file; an insert
//     first stores the object a reader still holds, so the two never share
//     the builder's arrays.
//   - The shapefile opens take the path without its extension, cutting only
//     an extension of the file name (a folder named v1.2 stays whole).
#pragma once

#include <cstdint>
#include <string>

#include "boundary/context/mainintn.h"
#include "zonelib.h"

// The builder of one boundary file, the family's own.
class BoundaryBuilder;

inline constexpr int32_t kImportPointLimitMax = 55000000;
inline constexpr int32_t kImportPolygonLimitMax = 16383;
inline constexpr const char* kTaxHeaderText = "Velmore Software, Inc.\r\nTax Boundary File";

struct ImportLimits {
  int32_t pointLimit;
  int32_t polygonLimit;
};
// The process-wide limits: 0 until the first successful init.
ImportLimits pipImportLimits();

int32_t pipImportInitIntern(pipContext* context, const char* path,
                            const pipImportParamStruct* params, BoundaryBuilder** out);
int32_t pipImportInitExIntern(pipContext* context, const char* path,
                              const pipImportParamStruct* params, uint16_t kind, const char* name,
                              const char* text, BoundaryBuilder** out);
int32_t pipImportTXBInitIntern(pipContext* context, const char* path, pipImportParamStruct* params,
                               BoundaryBuilder** out);
int32_t pipImportInsertIntern(BoundaryBuilder* builder, pipObjectInfoStruct* object,
                              const int32_t* coordinates, const uint32_t* partCounts,
                              int32_t partCount);
int32_t pipImportQueryExIntern(BoundaryBuilder* builder, pipObjectFileExtraInfoStruct* info);
int32_t pipImportTermIntern(BoundaryBuilder* builder, int32_t keep);

// Opens an input reader on the import: 1, or -1 when the input cannot be
// read (the reason is reported to the import's error object).
int32_t pipImportOpenBNAIntern(BoundaryBuilder* builder, const char* path, int32_t namePosition);
int32_t pipImportOpenPXF2Intern(BoundaryBuilder* builder, const char* path, const char* nameField,
                                const char* nameField2);
int32_t pipImportOpenShapeIntern(BoundaryBuilder* builder, const char* path, const char* idField,
                                 const char* secondField);
int32_t pipImportOpenTABIntern(BoundaryBuilder* builder, const char* path, const char* idField,
                               const char* secondField);
// Reads and stores the next input object: 1 stored, 2 skipped, 0 end of
// input, -1 failure or no open input. name gets the object's name (at most
// size - 1 characters; emptied first), percent the reader's progress and
// count its running count (either may be null).
int32_t pipImportReadIntern(BoundaryBuilder* builder, char* name, int32_t size, uint32_t* percent,
                            uint32_t* count);
// Destroys the open reader, if any; 1.
int32_t pipImportCloseIntern(BoundaryBuilder* builder);

// The bodies of the shapefile and dBASE calls (zonelib.h states their
// contracts; shapefile_internal.h and dbfile_internal.h the files' layouts
// and border cases).
// The dBASE file that dbOpenIntern and dbCreateIntern take for path:
// "<path>.dbf" unless the path already ends so (exactly; ".DBF" gets the
// extension appended).
std::string dbPathOf(const char* path);
int dbOpenIntern(DbfHandle* handle, const char* path);
int dbReadIntern(DbfHandle* handle);
int dbReadByRecnoIntern(DbfHandle* handle, uint32_t number);
int dbCreateIntern(DbfHandle* handle, const char* path);
int dbWriteIntern(DbfHandle* handle);
int dbCloseIntern(DbfHandle* handle);
int ShapeOpenIntern(ShapeHandle* handle, const char* base);
int ShapeReadIntern(ShapeHandle* handle);
int ShapeCreateIntern(ShapeHandle* handle, const char* base);
int ShapeWritePointIntern(ShapeHandle* handle, const double* xy);
int ShapeWritePolyIntern(ShapeHandle* handle, const ShapePartList* parts, int shapeType);
int ShapeCloseIntern(ShapeHandle* handle);

// The text of this thread's last failure of a db* or Shape* call, without a
// line end; empty before the first.
const char* ShapeLastError();
// The db* and Shape* entries of the C interface print each failure on
// standard error, as their contract says; the library's own readers and
// writers call the *Intern functions, which keep the failure for
// ShapeLastError and print nothing, so that it reaches the user once,
// through their caller's error record. An entry begins with
// ShapeFailuresBegin and ends with ShapeFailuresSay, which prints the
// failures met since, one line each.
void ShapeFailuresBegin();
void ShapeFailuresSay();

template <>
struct HandleKind<BoundaryBuilder> {
  static constexpr uint32_t kType = kHandleImport;
  // An import that never got its handle: its file is discarded.
  static void Discard(BoundaryBuilder* builder) { pipImportTermIntern(builder, 0); }
};

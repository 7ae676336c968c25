// The boundary search, as the other families and the services see it (the
// face of boundary/search/): a cursor over one open boundary file, the
// object behind an object-file handle. It opens a file, finds a first and
// next objects by kind (containing a point, in a rectangle, by name,
// nearest, overlapping a polygon), and answers for the current object: its
// coordinates and parts, its header, its attributes. The bodies of the
// exported pipObject* calls are its operations: each takes the cursor in
// place of its handle and returns what the exported call returns.
//
// The searches with a handle of their own over an open file (the radius
// search, ZIP+4, surfaces) are the family boundary/handles/; what they may
// do with a cursor beyond these calls is the family's narrow list,
// cursor_internal.h.
//
// These bodies add the buffered containing search: pipObjectFindFirst-
// ContainingEx collects, with growing radii up to the caller's, the regions
// containing the point (deepest first) and then the objects within reach
// (nearest first), and pipObjectFindNext hands them out one by one. While
// such a search is active (its cursor on a hit), the queries on the current
// object answer for the hit last handed out; every other find-first ends it.
//
// Contracts on the border cases:
//   - A call that fills a name buffer sets its first byte to 0 first; a
//     buffer with a size below 1 gives -1.
//   - Attribute names come out as names do: at most size - 1 characters and
//     a NUL.
//   - pipObjectFindFirstNearest and ...NearestEx refuse a count above 65536.
//   - A file changed in place under its handle (written over, cut short,
//     another file copied over it) is read as it was opened or not at all:
//     pipObjectFileAsOpenedIntern, before and after each call on the
//     handle, tells whether what the call read of the file was the file as
//     it was opened (polysrch_internal.h); when it was not, the handle's
//     search in progress ends.
#pragma once

#include <cstdint>

#include "boundary/context/mainintn.h"
#include "zonelib.h"

class pipObjectFileObject;

int32_t pipObjectFileOpenIntern(pipContext* context, const char* path, uint32_t mode,
                                pipObjectFileObject** out);
// Deletes *file and nulls it; a null pointer or object is accepted. 1.
int32_t pipObjectFileCloseIntern(pipObjectFileObject** file);
// Opens path for a reader that may outlive the context that asked for it
// (an export): the file's errors go to error alone, and no attribute file
// is opened. 1, or -1 (out null) with the reason in error.
int32_t pipObjectFileOpenOnIntern(pipErrorRef error, const char* path, uint32_t mode,
                                  pipObjectFileObject** out);
// A reader that passes once over the whole file by name and reads no
// segment records (an export) reads the records of its walks by name
// ahead of them in runs: a window of the name order's entries, their
// records read in the file's order, records near one another by one call,
// and kept, without their segment records, for the walk's reads, in a
// room of budget bytes (the window's entries take some 28 bytes each
// beside it). The records are read by positioned reads, no page of them
// kept mapped, and the objects decoded are not offered to the file's store
// of decoded objects (each is met once). Where the records cannot be read
// so (a mapped file that cannot be opened again), nothing changes.
void pipObjectFileReadInRuns(pipObjectFileObject* file, uint64_t budget);
// Reads and checks the header of the boundary file at path without opening
// a search: 1 and the record, or -1 (reported).
int32_t pipObjectFileQueryIntern(pipContext* context, const char* path,
                                 pipObjectFileInfoStruct* out);
int32_t pipObjectFileValidateIntern(pipContext* context, const char* path);
int32_t pipObjectHandleFileQueryIntern(pipObjectFileObject* file, pipObjectFileInfoStruct* info);
int32_t pipObjectHandleFileQueryExIntern(pipObjectFileObject* file,
                                         pipObjectFileExtraInfoStruct* info);
int32_t pipObjectIsTaxFileIntern(pipObjectFileObject* file);
// 1 when everything the handle read of its file since it last asked was
// the file as it was opened; else -1 (code 107 reported), and the handle lets
// go of what it read: its search in progress, the attribute record of that
// search's object, the objects it decoded for itself.
int32_t pipObjectFileAsOpenedIntern(pipObjectFileObject* file);
// A number no other object file of the process has had or will have: what
// names one open across calls when its handle's number is given again.
uint64_t pipObjectFileSerialIntern(const pipObjectFileObject* file);
// Reports on error that the file at path changed in place since its reader
// took it (code 107, the detail naming the file and what to do): for every
// reader that keeps a file open across its calls (QFileReads). -1.
int32_t ReportFileChanged(pipError& error, const char* path, const char* source, int line);

int32_t pipObjectFindFirstContainingIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                           uint32_t radius, char* name, int32_t size);
int32_t pipObjectFindFirstContainingExIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                             uint32_t radius, char* name, int32_t size);
int32_t pipObjectFindNextIntern(pipObjectFileObject* file, char* name, int32_t size);
int32_t pipObjectFindNextExIntern(pipObjectFileObject* file, char* name, uint32_t size,
                                  uint32_t precision, double* percentage);
int32_t pipObjectFindFirstRectIntern(pipObjectFileObject* file, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2, char* name, int32_t size);
int32_t pipObjectFindFirstNameIntern(pipObjectFileObject* file, const char* pattern, char* name,
                                     int32_t size);
int32_t pipObjectFindFirstNearestIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                        uint32_t count, char* name, int32_t size);
int32_t pipObjectFindFirstNearestExIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                          uint32_t count, const char* criteria, char* name,
                                          int32_t size);
int32_t pipObjectFindFirstPolygonIntern(pipObjectFileObject* file, const int32_t* points,
                                        const uint32_t* partCounts, uint32_t partCount, char* name,
                                        int32_t size);
int32_t pipObjectFindFirstPolygonExIntern(pipObjectFileObject* file, const int32_t* points,
                                          const uint32_t* partCounts, uint32_t partCount,
                                          char* name, int32_t size, uint32_t precision,
                                          double* percentage);

int32_t pipObjectValidateFilterCriteriaIntern(pipObjectFileObject* file, const char* criteria);
int32_t pipObjectGetSearchDistanceIntern(pipObjectFileObject* file);
int32_t pipObjectSetSearchDistanceIntern(pipObjectFileObject* file, uint32_t distance);

int32_t pipObjectGetInfoIntern(pipObjectFileObject* file, pipObjectInfoStruct* info);
int32_t pipObjectGetNumCoordsIntern(pipObjectFileObject* file, uint32_t* points, uint32_t* parts);
// maxPoints counts points (pairs); maxParts the entries of partCounts.
int32_t pipObjectGetCoordsIntern(pipObjectFileObject* file, int32_t* points, uint32_t maxPoints,
                                 uint32_t* partCounts, int32_t maxParts, uint32_t* parts);
int32_t pipObjectGetHandle64Intern(pipObjectFileObject* file, uint32_t* low, uint32_t* high);
int32_t pipObjectGetHandleIntern(pipObjectFileObject* file);
int32_t pipObjectFileGoto64Intern(pipObjectFileObject* file, uint32_t low, uint32_t high);
int32_t pipObjectDistanceToBorderIntern(pipObjectFileObject* file, int32_t x, int32_t y);
int32_t pipObjectDistanceToBorderExIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                          uint32_t* nearestX, uint32_t* nearestY);
int32_t pipPointInPolyIntern(pipObjectFileObject* file, int32_t x, int32_t y);

int32_t pipObjectGetAttributeCountIntern(pipObjectFileObject* file, int32_t* count);
int32_t pipObjectGetAttributeNameByNumberIntern(pipObjectFileObject* file, uint32_t n, char* buffer,
                                                int32_t size);
int32_t pipObjectGetAttributeInfoByNameIntern(pipObjectFileObject* file, const char* name,
                                              pipAttributeInfoStruct* info);
int32_t pipObjectGetAttributeInfoByNumberIntern(pipObjectFileObject* file, uint32_t n,
                                                pipAttributeInfoStruct* info);

template <>
struct HandleKind<pipObjectFileObject> {
  static constexpr uint32_t kType = kHandleObjectFile;
  static void Discard(pipObjectFileObject* object) { pipObjectFileCloseIntern(&object); }
};

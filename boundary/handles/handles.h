// The searches with a handle of their own over an open boundary file's
// insides (the face of boundary/handles/): the radius search (RadialSearch,
// handle type 5), which answers from the file's spatial index and records
// (pointindex, pointwalk) or from points held in memory; the ZIP+4 search
// (Zip4FileHandle, type 4), which walks the ZIP Code areas of a Z9 file
// that meet a boundary file and tests their centroids with the file's point
// search (z9search, zip4file, z9format); and the values of surface files,
// whose handles are object-file handles (surface). Their pipRad*Intern and
// pipZip4*Intern bodies are declared in zonelib.h, the pipSurf* bodies
// here.
//
// Of the object file they search (boundary/search/) they use the face's
// calls and the narrow list of boundary/search/cursor_internal.h, nothing
// more.
#pragma once

#include <cstdint>

#include "boundary/context/mainintn.h"
#include "zonelib.h"

// The bodies of the pipSurf* calls: surface files, whose handles are
// object-file handles (surface_internal.h says how their names carry the
// plane and texts).
int32_t pipSurfFindFirstValueIntern(pipObjectFileObject* file, int32_t x, int32_t y,
                                    int32_t* value);
int32_t pipSurfFindNextValueIntern(pipObjectFileObject* file, int32_t* value);
int32_t pipSurfGetCoordsIntern(pipObjectFileObject* file, int32_t* points, int32_t size,
                               uint32_t* count);
int32_t pipSurfGetInfoIntern(pipObjectFileObject* file, pipSurfInfo* info);

// A ZIP+4 search keeps the object-file handle pipZip4FindFirst was given
// (Search), so that pipZip4FindNext looks it up again (Searched gives it
// while a search is under way, else 0) and reads the file only through it
// (FindNextOn): a handle closed since, or naming another file now, ends the
// search with code 100 (FileGone) and the file is never read.
void pipZip4SearchIntern(Zip4FileHandle* zip4, uint32_t file);
uint32_t pipZip4SearchedIntern(const Zip4FileHandle* zip4);
int32_t pipZip4FindNextOnIntern(Zip4FileHandle* zip4, const pipObjectFileObject* file, char* code,
                                char* type, char* name, int32_t size);
int32_t pipZip4FileGoneIntern(Zip4FileHandle* zip4);

template <>
struct HandleKind<RadialSearch> {
  static constexpr uint32_t kType = kHandleRadius;
  static void Discard(RadialSearch* search) { pipRadTermIntern(search); }
};

template <>
struct HandleKind<Zip4FileHandle> {
  static constexpr uint32_t kType = kHandleZip4;
  static void Discard(Zip4FileHandle* zip4) { pipZip4FileCloseIntern(zip4); }
};

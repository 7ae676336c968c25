// The C interface of Zonelib: each exported function is its frame (cframe.h)
// around the internal body that does the work.
#include "zonelib.h"

#include <algorithm>
#include <cstring>

#include "boundary/capi/cframe.h"
#include "boundary/context/mainintn.h"
#include "boundary/handles/handles.h"
#include "boundary/rings/rings.h"
#include "boundary/input/input.h"
#include "boundary/search/search.h"

namespace {

constexpr int32_t kNotAContextCode = 109;
constexpr const char* kNotAContextMessage = "Handle is not recognized";
constexpr const char* kNotAContextDetail =
    "attempted call to pipErrorGet with invalid handle as first parameter";

// Fills each non-null buffer with its fixed text, cut to kPipErrorTextSize by StrFormat, and
// returns kNotAContextCode. Passing the text through "%s" keeps it from being read as a format
// string.
int32_t NotAContext(char* message, char* detail) {
  if (message) StrFormat(message, kPipErrorTextSize, "%s", kNotAContextMessage);
  if (detail) StrFormat(detail, kPipErrorTextSize, "%s", kNotAContextDetail);
  return kNotAContextCode;
}

}  // namespace

// ---- Library context and errors ------------------------------------------

ZONELIB_API int32_t pipInit(uint32_t number, const char* text) {
  // pipInitIntern reports success only as 1. Only then is the new context adopted into a handle,
  // whose number is returned. Any other result, or the guard's own fallback, returns 0, so a
  // caller can treat 0 as "no context".
  return Guarded(int32_t{0}, [&] {
    pipContext* context = nullptr;
    return pipInitIntern(number, text, &context) == 1 ? int32_t(AdoptHandle(context)) : 0;
  });
}

// pipTermIntern is given to the frame as the routine that disposes of the context behind the
// handle.
ZONELIB_API int32_t pipTerm(uint32_t context) {
  return DestroyHandle<pipContext>(context, pipTermIntern);
}

// Three outcomes: -1 is the frame's fallback, a handle that names no context gets the fixed texts
// and code from NotAContext, and a live context reports its own last error. A caller that passes a
// bad handle still gets a readable explanation rather than just a failure code.
ZONELIB_API int32_t pipErrorGet(uint32_t context, char* message, char* detail) {
  return WithHandleOr<pipContext>(
      context, int32_t{-1}, [&] { return NotAContext(message, detail); },
      [&](pipContext& c) { return pipErrorGetIntern(&c, message, detail); });
}

// 0 is the result the frame gives back when it cannot run the body, which differs from the -1 used
// by pipErrorGet and pipGetVersion.
ZONELIB_API int32_t pipErrorShow(uint32_t context, int32_t mode) {
  return WithHandle<pipContext>(context, int32_t{0},
                                [&](pipContext& c) { return pipErrorShowIntern(&c, mode); });
}

// The version text is written into the caller's buffer by the body. No context is needed, so only
// the guard frames it, with -1 as its fallback.
ZONELIB_API int32_t pipGetVersion(char* buffer) {
  return Guarded(int32_t{-1}, [&] { return pipGetVersionIntern(buffer); });
}

// Pure arithmetic on its arguments: nothing to guard.
ZONELIB_API int pipDistance(int x1, int y1, int x2, int y2, int kind, int* direction) {
  return PointDistance(x1, y1, x2, y2, kind, direction);
}

// ---- Import ------------------------------------------------------------------

ZONELIB_API int32_t pipImportInit(uint32_t context, const char* path,
                                  const pipImportParamStruct* params, uint32_t* handle) {
  // CreateHandle passes the body the context named by `context` and a pointer reference that the
  // body fills with the new builder. The builder's handle number reaches the caller through
  // *handle.
  return CreateHandle<BoundaryBuilder>(context, handle, [&](pipContext& c, BoundaryBuilder*& b) {
    return pipImportInitIntern(&c, path, params, &b);
  });
}

// Same as pipImportInit, with kind, name and text passed on to the extended body.
ZONELIB_API int32_t pipImportInitEx(uint32_t context, const char* path,
                                    const pipImportParamStruct* params, uint16_t kind,
                                    const char* name, const char* text, uint32_t* handle) {
  return CreateHandle<BoundaryBuilder>(context, handle, [&](pipContext& c, BoundaryBuilder*& b) {
    return pipImportInitExIntern(&c, path, params, kind, name, text, &b);
  });
}

// Unlike the two calls above, params is passed as non-const, so the body may write into the
// caller's structure.
ZONELIB_API int32_t pipImportTXBInit(uint32_t context, const char* path,
                                     pipImportParamStruct* params, uint32_t* handle) {
  return CreateHandle<BoundaryBuilder>(context, handle, [&](pipContext& c, BoundaryBuilder*& b) {
    return pipImportTXBInitIntern(&c, path, params, &b);
  });
}

// Adds one object to the builder. coordinates holds the points, and partCounts gives the point
// count of each of the partCount parts.
ZONELIB_API int32_t pipImportInsert(uint32_t import, pipObjectInfoStruct* object,
                                    const int32_t* coordinates, const uint32_t* partCounts,
                                    int32_t partCount) {
  return WithHandle<BoundaryBuilder>(import, [&](BoundaryBuilder& b) {
    return pipImportInsertIntern(&b, object, coordinates, partCounts, partCount);
  });
}

ZONELIB_API int32_t pipImportQueryEx(uint32_t import, pipObjectFileExtraInfoStruct* info) {
  return WithHandle<BoundaryBuilder>(
      import, [&](BoundaryBuilder& b) { return pipImportQueryExIntern(&b, info); });
}

// keep is passed to the body, which decides what survives the builder; the handle itself is
// destroyed by the frame either way.
ZONELIB_API int32_t pipImportTerm(uint32_t import, int32_t keep) {
  return DestroyHandle<BoundaryBuilder>(
      import, [&](BoundaryBuilder* b) { return pipImportTermIntern(b, keep); });
}

ZONELIB_API int32_t pipImportOpenBNA(uint32_t import, const char* path, int32_t namePosition) {
  return WithHandle<BoundaryBuilder>(
      import, [&](BoundaryBuilder& b) { return pipImportOpenBNAIntern(&b, path, namePosition); });
}

// Runs the same body as pipImportOpenPXF2, with an empty string in place of the second name field.
ZONELIB_API int32_t pipImportOpenPXF(uint32_t import, const char* path, const char* nameField) {
  return WithHandle<BoundaryBuilder>(
      import, [&](BoundaryBuilder& b) { return pipImportOpenPXF2Intern(&b, path, nameField, ""); });
}

ZONELIB_API int32_t pipImportOpenPXF2(uint32_t import, const char* path, const char* nameField,
                                      const char* nameField2) {
  return WithHandle<BoundaryBuilder>(import, [&](BoundaryBuilder& b) {
    return pipImportOpenPXF2Intern(&b, path, nameField, nameField2);
  });
}

ZONELIB_API int32_t pipImportOpenShape(uint32_t import, const char* path, const char* idField,
                                       const char* secondField) {
  return WithHandle<BoundaryBuilder>(import, [&](BoundaryBuilder& b) {
    return pipImportOpenShapeIntern(&b, path, idField, secondField);
  });
}

// Identical to pipImportOpenShape: both names reach pipImportOpenShapeIntern with the same
// arguments.
ZONELIB_API int32_t pipImportOpenSHP(uint32_t import, const char* path, const char* idField,
                                     const char* secondField) {
  return WithHandle<BoundaryBuilder>(import, [&](BoundaryBuilder& b) {
    return pipImportOpenShapeIntern(&b, path, idField, secondField);
  });
}

ZONELIB_API int32_t pipImportOpenTAB(uint32_t import, const char* path, const char* idField,
                                     const char* secondField) {
  return WithHandle<BoundaryBuilder>(import, [&](BoundaryBuilder& b) {
    return pipImportOpenTABIntern(&b, path, idField, secondField);
  });
}

ZONELIB_API int32_t pipImportRead(uint32_t import, char* name, int32_t size, uint32_t* percent,
                                  uint32_t* count) {
  // The name is emptied before the frame runs. Even a call whose body never runs leaves the caller
  // an empty string rather than the name from an earlier read; this needs a non-null buffer of
  // positive size.
  if (name && size > 0) name[0] = '\0';
  return WithHandle<BoundaryBuilder>(import, [&](BoundaryBuilder& b) {
    return pipImportReadIntern(&b, name, size, percent, count);
  });
}

ZONELIB_API int32_t pipImportClose(uint32_t import) {
  return WithHandle<BoundaryBuilder>(import,
                                     [&](BoundaryBuilder& b) { return pipImportCloseIntern(&b); });
}

// ---- Object files ----------------------------------------------------------------

namespace {

// A call on an open object file answers as the file was opened or fails:
// one on a file found changed in place since fails at once, and one that
// read the file while it changed fails after (ESTALE reported). Neither
// check costs a call to the system unless the handle read bytes of the
// file no check has passed (pipObjectFileAsOpenedIntern).
template <class Body>
int32_t AsOpened(pipObjectFileObject& f, Body&& body) {
  // A failed first check returns -1 without running the body, so nothing is read from a file
  // already found changed.
  if (pipObjectFileAsOpenedIntern(&f) != 1) return -1;
  const int32_t result = body();
  // The second check runs even when the body succeeded. A result from a read made while the file
  // changed is replaced by -1, and it cannot be told apart from a -1 the body gave itself.
  return pipObjectFileAsOpenedIntern(&f) == 1 ? result : -1;
}

// The frame of the object-file calls; a call that gives -1 leaves none of
// its outputs as it found them (clear), so that nothing read of a file
// that changed reaches the caller.
template <class Body, class Clear>
int32_t OnFile(uint32_t file, Body&& body, Clear&& clear) noexcept {
  // Every object-file call goes through WithHandle to resolve the handle, then through AsOpened
  // around its body, so both file checks wrap each body.
  const int32_t result = WithHandle<pipObjectFileObject>(
      file, [&](pipObjectFileObject& f) { return AsOpened(f, [&] { return body(&f); }); });
  // The clear runs on any -1, whether the body produced it or a check overrode the body's result.
  // Outputs the body had already written are then wiped.
  if (result == -1) clear();
  return result;
}

template <class Body>
int32_t OnFile(uint32_t file, Body&& body) noexcept {
  // For calls whose outputs are not cleared on failure; the empty lambda makes the clear step do
  // nothing.
  return OnFile(file, body, [] {});
}

// A name buffer emptied whole: a find that fails leaves no name in it.
void ClearText(char* text, int64_t size) {
  // Every byte up to size is zeroed, not just the first, so no tail of an earlier name survives
  // past the terminator. With size 64, all 64 bytes become 0. A negative or zero size, or a null
  // buffer, leaves everything untouched.
  if (text && size > 0) std::memset(text, 0, size_t(size));
}

template <class T>
void ClearRecord(T* record) {
  // Zeroes every byte of the record, padding included. The cast to void* lets memset take a
  // pointer to any struct type.
  if (record) std::memset(static_cast<void*>(record), 0, sizeof *record);
}

template <class T>
void ClearValue(T* value) {
  // Value-initialisation: 0 for the integer outputs and 0.0 for the double percentages.
  if (value) *value = T{};
}

}  // namespace

ZONELIB_API int32_t pipObjectFileOpen(uint32_t context, const char* path, uint32_t mode,
                                      uint32_t* handle) {
  return CreateHandle<pipObjectFileObject>(context, handle,
                                           [&](pipContext& c, pipObjectFileObject*& f) {
                                             // mode is passed through unchanged, and the opened
                                             // object's handle number is written to *handle.
                                             return pipObjectFileOpenIntern(&c, path, mode, &f);
                                           });
}

ZONELIB_API int32_t pipObjectFileClose(uint32_t file) {
  // The close body takes the address of the pointer, so it works on the pointer itself, not only
  // on the object.
  return DestroyHandle<pipObjectFileObject>(
      file, [](pipObjectFileObject* f) { return pipObjectFileCloseIntern(&f); });
}

ZONELIB_API int32_t pipObjectFileCloseEx(uint32_t* handle) {
  // A null pointer gives -1 without touching any handle. Otherwise the result is that of
  // pipObjectFileClose on the value read; *handle itself is not changed here.
  return handle ? pipObjectFileClose(*handle) : -1;
}

ZONELIB_API int32_t pipObjectFileQuery(uint32_t context, const char* path,
                                       pipObjectFileInfoStruct* info) {
  // Works on a path under a context, not on an open file, so neither AsOpened check applies.
  return WithHandle<pipContext>(
      context, [&](pipContext& c) { return pipObjectFileQueryIntern(&c, path, info); });
}

ZONELIB_API int32_t pipObjectFileValidate(uint32_t context, const char* path) {
  return WithHandle<pipContext>(
      context, [&](pipContext& c) { return pipObjectFileValidateIntern(&c, path); });
}

ZONELIB_API int32_t pipObjectHandleFileQuery(uint32_t file, pipObjectFileInfoStruct* info) {
  // info is not cleared on failure; only the calls below that pass a clear step wipe their
  // outputs.
  return OnFile(file,
                [&](pipObjectFileObject* f) { return pipObjectHandleFileQueryIntern(f, info); });
}

ZONELIB_API int32_t pipObjectHandleFileQueryEx(uint32_t file, pipObjectFileExtraInfoStruct* info) {
  return OnFile(file,
                [&](pipObjectFileObject* f) { return pipObjectHandleFileQueryExIntern(f, info); });
}

ZONELIB_API int32_t pipObjectIsTaxFile(uint32_t file) {
  return OnFile(file, [](pipObjectFileObject* f) { return pipObjectIsTaxFileIntern(f); });
}

// On -1 the whole name buffer is zeroed, so a failed find leaves no name from an earlier hit.
ZONELIB_API int32_t pipObjectFindFirstContaining(uint32_t file, int32_t x, int32_t y,
                                                 uint32_t radius, char* name, int32_t size) {
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindFirstContainingIntern(f, x, y, radius, name, size);
      },
      [&] { ClearText(name, size); });
}

// Same failure handling as pipObjectFindFirstContaining.
ZONELIB_API int32_t pipObjectFindFirstContainingEx(uint32_t file, int32_t x, int32_t y,
                                                   uint32_t radius, char* name, int32_t size) {
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindFirstContainingExIntern(f, x, y, radius, name, size);
      },
      [&] { ClearText(name, size); });
}

ZONELIB_API int32_t pipObjectFindFirstRect(uint32_t file, int32_t x1, int32_t y1, int32_t x2,
                                           int32_t y2, char* name, int32_t size) {
  // Same frame and clearing as the other first-finds; the rectangle corners go through as given.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindFirstRectIntern(f, x1, y1, x2, y2, name, size);
      },
      [&] { ClearText(name, size); });
}

ZONELIB_API int32_t pipObjectFindFirstName(uint32_t file, const char* pattern, char* name,
                                           int32_t size) {
  // pattern is only read; only the name buffer is wiped on failure.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) { return pipObjectFindFirstNameIntern(f, pattern, name, size); },
      [&] { ClearText(name, size); });
}

ZONELIB_API int32_t pipObjectFindFirstNearest(uint32_t file, int32_t x, int32_t y, uint32_t count,
                                              char* name, int32_t size) {
  // count is handed to the body as given; the name buffer is wiped on -1.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindFirstNearestIntern(f, x, y, count, name, size);
      },
      [&] { ClearText(name, size); });
}

ZONELIB_API int32_t pipObjectFindFirstNearestEx(uint32_t file, int32_t x, int32_t y, uint32_t count,
                                                const char* criteria, char* name, int32_t size) {
  // Adds the criteria string to pipObjectFindFirstNearest; failure handling is the same.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindFirstNearestExIntern(f, x, y, count, criteria, name, size);
      },
      [&] { ClearText(name, size); });
}

ZONELIB_API int32_t pipObjectFindFirstPolygon(uint32_t file, const int32_t* points,
                                              const uint32_t* partCounts, uint32_t partCount,
                                              char* name, int32_t size) {
  // points, partCounts and partCount describe the query polygon and are only read; only name is
  // cleared on -1.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindFirstPolygonIntern(f, points, partCounts, partCount, name, size);
      },
      [&] { ClearText(name, size); });
}

ZONELIB_API int32_t pipObjectFindFirstPolygonEx(uint32_t file, const int32_t* points,
                                                const uint32_t* partCounts, uint32_t partCount,
                                                char* name, int32_t size, uint32_t precision,
                                                double* percentage) {
  // Besides the name, the overlap percentage is reset to 0.0 on -1, so no figure from a read of a
  // changed file is left behind.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindFirstPolygonExIntern(f, points, partCounts, partCount, name, size,
                                                 precision, percentage);
      },
      [&] {
        ClearText(name, size);
        ClearValue(percentage);
      });
}

ZONELIB_API int32_t pipObjectFindNext(uint32_t file, char* name, int32_t size) {
  // Continues a search begun by one of the first-finds on this handle, with the same clearing of
  // name on -1.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipObjectFindNextIntern(f, name, size); },
      [&] { ClearText(name, size); });
}

// Here size is unsigned, and ClearText takes it as a 64-bit value, so a size of 4096 clears all
// 4096 bytes. In the signed variants, a negative size clears nothing.
ZONELIB_API int32_t pipObjectFindNextEx(uint32_t file, char* name, uint32_t size,
                                        uint32_t precision, double* percentage) {
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectFindNextExIntern(f, name, size, precision, percentage);
      },
      [&] {
        ClearText(name, size);
        ClearValue(percentage);
      });
}

// The criteria text is only read. There are no outputs, so there is nothing to clear.
ZONELIB_API int32_t pipObjectValidateFilterCriteria(uint32_t file, const char* criteria) {
  return OnFile(file, [&](pipObjectFileObject* f) {
    return pipObjectValidateFilterCriteriaIntern(f, criteria);
  });
}

// The distance is the return value itself, so a failed check shows up only as -1 in that value.
ZONELIB_API int32_t pipObjectGetSearchDistance(uint32_t file) {
  return OnFile(file, [](pipObjectFileObject* f) { return pipObjectGetSearchDistanceIntern(f); });
}

// distance goes to the body unchanged; this frame does no range check.
ZONELIB_API int32_t pipObjectSetSearchDistance(uint32_t file, uint32_t distance) {
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipObjectSetSearchDistanceIntern(f, distance); });
}

ZONELIB_API int32_t pipObjectGetInfo(uint32_t file, pipObjectInfoStruct* info) {
  // The whole info record is zeroed on -1.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipObjectGetInfoIntern(f, info); },
      [&] { ClearRecord(info); });
}

ZONELIB_API int32_t pipObjectGetNumCoords(uint32_t file, uint32_t* points, uint32_t* parts) {
  // Both counts are reset to 0 on -1, each only when its pointer is non-null.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipObjectGetNumCoordsIntern(f, points, parts); },
      [&] {
        ClearValue(points);
        ClearValue(parts);
      });
}

ZONELIB_API int32_t pipObjectGetCoords(uint32_t file, int32_t* points, uint32_t maxPoints,
                                       uint32_t* partCounts, int32_t maxParts, uint32_t* parts) {
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        // points receives coordinate pairs, up to maxPoints of them, and partCounts receives up to
        // maxParts part sizes; parts receives the part count.
        return pipObjectGetCoordsIntern(f, points, maxPoints, partCounts, maxParts, parts);
      },
      [&] {
        // Only as much as a call that read the file would have written.
        uint32_t written = 0;
        if (parts) {
          // The part count the body left is read before it is reset, to bound the clearing of
          // partCounts below. With a null parts pointer, written stays 0 and no part sizes are
          // touched.
          written = *parts;
          *parts = 0;
        }
        // Clears min(written, maxParts) entries. Example: *parts 5 with maxParts 3 clears 3
        // entries, and *parts 2 with maxParts 3 clears 2.
        if (partCounts && maxParts > 0)
          std::memset(partCounts, 0,
                      sizeof *partCounts * std::min<size_t>(written, size_t(maxParts)));
        // Points are cleared whole, as maxPoints pairs of two values. maxPoints 100 clears 200
        // int32_t values, which is 800 bytes.
        if (points && maxPoints > 0) std::memset(points, 0, 2 * sizeof *points * size_t(maxPoints));
      });
}

ZONELIB_API int32_t pipObjectGetHandle64(uint32_t file, uint32_t* low, uint32_t* high) {
  // The two halves of the 64-bit object handle are both reset to 0 on -1.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipObjectGetHandle64Intern(f, low, high); },
      [&] {
        ClearValue(low);
        ClearValue(high);
      });
}

ZONELIB_API int32_t pipObjectGetHandle(uint32_t file) {
  // Returns the object handle as the result; there is no output pointer to clear.
  return OnFile(file, [](pipObjectFileObject* f) { return pipObjectGetHandleIntern(f); });
}

ZONELIB_API int32_t pipObjectFileGoto64(uint32_t file, uint32_t low, uint32_t high) {
  return OnFile(file,
                [&](pipObjectFileObject* f) { return pipObjectFileGoto64Intern(f, low, high); });
}

ZONELIB_API int32_t pipObjectFileGoto(uint32_t file, uint32_t low) {
  // The 32-bit form passes 0 as the high half, so it can reach only objects whose handle fits in
  // the low word.
  return OnFile(file, [&](pipObjectFileObject* f) { return pipObjectFileGoto64Intern(f, low, 0); });
}

ZONELIB_API int32_t pipObjectDistanceToBorder(uint32_t file, int32_t x, int32_t y) {
  // The distance is the return value, with -1 after a failed check.
  return OnFile(file,
                [&](pipObjectFileObject* f) { return pipObjectDistanceToBorderIntern(f, x, y); });
}

ZONELIB_API int32_t pipObjectDistanceToBorderEx(uint32_t file, int32_t x, int32_t y,
                                                uint32_t* nearestX, uint32_t* nearestY) {
  // Adds the nearest border point; both of its coordinates are reset to 0 on -1.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectDistanceToBorderExIntern(f, x, y, nearestX, nearestY);
      },
      [&] {
        ClearValue(nearestX);
        ClearValue(nearestY);
      });
}

ZONELIB_API int32_t pipPointInPoly(uint32_t file, int32_t x, int32_t y) {
  // Goes through the same AsOpened checks as the object-file finds.
  return OnFile(file, [&](pipObjectFileObject* f) { return pipPointInPolyIntern(f, x, y); });
}

ZONELIB_API int32_t pipObjectGetAttributeCount(uint32_t file, int32_t* count) {
  // count is not cleared on failure.
  return OnFile(file,
                [&](pipObjectFileObject* f) { return pipObjectGetAttributeCountIntern(f, count); });
}

ZONELIB_API int32_t pipObjectGetAttributeNameByNumber(uint32_t file, uint32_t n, char* buffer,
                                                      int32_t size) {
  // The attribute name buffer is zeroed whole on -1.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) {
        return pipObjectGetAttributeNameByNumberIntern(f, n, buffer, size);
      },
      [&] { ClearText(buffer, size); });
}

ZONELIB_API int32_t pipObjectGetAttributeInfoByName(uint32_t file, const char* name,
                                                    pipAttributeInfoStruct* info) {
  // The attribute record is zeroed on -1.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) { return pipObjectGetAttributeInfoByNameIntern(f, name, info); },
      [&] { ClearRecord(info); });
}

ZONELIB_API int32_t pipObjectGetAttributeInfoByNumber(uint32_t file, uint32_t n,
                                                      pipAttributeInfoStruct* info) {
  // Same as pipObjectGetAttributeInfoByName, but looks the attribute up by its number.
  return OnFile(
      file,
      [&](pipObjectFileObject* f) { return pipObjectGetAttributeInfoByNumberIntern(f, n, info); },
      [&] { ClearRecord(info); });
}

// ---- Overlap check ------------------------------------------------------------------

template <>
struct HandleKind<pipOverlapCheckObject> {
  // Tags the handles of overlap checks so that a handle of another kind is not taken for one.
  static constexpr uint32_t kType = kHandleOverlap;
  // The disposal routine this specialisation gives the handle layer, the same one
  // pipTerminateOverlapCheck uses.
  static void Discard(pipOverlapCheckObject* check) { pipTerminateOverlapCheckIntern(check); }
};

ZONELIB_API int32_t pipInitializeOverlapCheck(uint32_t context, uint32_t* handle) {
  return CreateHandle<pipOverlapCheckObject>(context, handle,
                                             [](pipContext& c, pipOverlapCheckObject*& check) {
                                               // The lambda captures nothing: the check needs only
                                               // the context and the pointer slot it fills.
                                               return pipInitializeOverlapCheckIntern(&c, &check);
                                             });
}

ZONELIB_API int32_t pipTerminateOverlapCheck(uint32_t check) {
  // Frees the check through the same body as Discard, and the handle number goes with it.
  return DestroyHandle<pipOverlapCheckObject>(check, pipTerminateOverlapCheckIntern);
}

ZONELIB_API int32_t pipAddRegionAPolygon(uint32_t check, uint32_t count, const int32_t* points) {
  return WithHandle<pipOverlapCheckObject>(check, [&](pipOverlapCheckObject& o) {
    // The character 'A' selects the region that the polygon joins; count and points are passed on
    // unchanged.
    return pipAddRegionPolygonIntern(&o, 'A', count, points);
  });
}

ZONELIB_API int32_t pipAddRegionBPolygon(uint32_t check, uint32_t count, const int32_t* points) {
  return WithHandle<pipOverlapCheckObject>(check, [&](pipOverlapCheckObject& o) {
    // Same as pipAddRegionAPolygon, but for region B.
    return pipAddRegionPolygonIntern(&o, 'B', count, points);
  });
}

ZONELIB_API int32_t pipClearRegionAPolygon(uint32_t check) {
  // The flags are (A, B): this call clears region A only.
  return WithHandle<pipOverlapCheckObject>(
      check, [](pipOverlapCheckObject& o) { return pipClearRegionPolygonIntern(&o, true, false); });
}

ZONELIB_API int32_t pipClearRegionBPolygon(uint32_t check) {
  return WithHandle<pipOverlapCheckObject>(
      check, [](pipOverlapCheckObject& o) { return pipClearRegionPolygonIntern(&o, false, true); });
}

ZONELIB_API int32_t pipClearRegionAllPolygon(uint32_t check) {
  // Both flags are set, so both regions are emptied in one call.
  return WithHandle<pipOverlapCheckObject>(
      check, [](pipOverlapCheckObject& o) { return pipClearRegionPolygonIntern(&o, true, true); });
}

ZONELIB_API int32_t pipCheckForRegionOverlap(uint32_t check) {
  return WithHandle<pipOverlapCheckObject>(check, [](pipOverlapCheckObject& o) {
    // Runs the Ex body with the default precision and a null percentage, so only the result is
    // reported.
    return pipCheckForRegionOverlapExIntern(&o, kOverlapDefaultPrecision, nullptr);
  });
}

ZONELIB_API int32_t pipCheckForRegionOverlapEx(uint32_t check, uint32_t precision,
                                               double* percentage) {
  return WithHandle<pipOverlapCheckObject>(check, [&](pipOverlapCheckObject& o) {
    // precision and percentage are passed unchanged; this frame does not clear percentage on
    // failure.
    return pipCheckForRegionOverlapExIntern(&o, precision, percentage);
  });
}

// ---- Surface files -----------------------------------------------------------------------

ZONELIB_API int32_t pipSurfFileOpen(uint32_t context, const char* path, uint32_t mode,
                                    uint32_t* handle) {
  // Surface files share the object-file handle type and its open. A surface handle is therefore
  // one that the object-file calls, and their AsOpened checks, accept.
  return pipObjectFileOpen(context, path, mode, handle);
}

// Closing runs the same path as pipObjectFileClose.
ZONELIB_API int32_t pipSurfFileClose(uint32_t file) { return pipObjectFileClose(file); }

ZONELIB_API int32_t pipSurfFileQuery(uint32_t context, const char* path,
                                     pipObjectFileInfoStruct* info) {
  return pipObjectFileQuery(context, path, info);
}

ZONELIB_API int32_t pipSurfFileValidate(uint32_t context, const char* path) {
  return pipObjectFileValidate(context, path);
}

ZONELIB_API int32_t pipSurfFindFirstValue(uint32_t file, int32_t x, int32_t y, int32_t* value) {
  // value is reset to 0 on -1.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipSurfFindFirstValueIntern(f, x, y, value); },
      [&] { ClearValue(value); });
}

ZONELIB_API int32_t pipSurfFindNextValue(uint32_t file, int32_t* value) {
  // Continues the value search begun by pipSurfFindFirstValue; value is reset to 0 on -1.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipSurfFindNextValueIntern(f, value); },
      [&] { ClearValue(value); });
}

ZONELIB_API int32_t pipSurfGetCoords(uint32_t file, int32_t* points, int32_t size,
                                     uint32_t* count) {
  // No clear step: points and count are left as the body or the caller left them.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipSurfGetCoordsIntern(f, points, size, count); });
}

ZONELIB_API int32_t pipSurfGetInfo(uint32_t file, pipSurfInfo* info) {
  // The surface record is zeroed on -1.
  return OnFile(
      file, [&](pipObjectFileObject* f) { return pipSurfGetInfoIntern(f, info); },
      [&] { ClearRecord(info); });
}

// ---- Radius search ---------------------------------------------------------

ZONELIB_API int32_t pipRadInit(uint32_t context, int32_t coordinateKind, uint32_t* handle) {
  return CreateHandle<RadialSearch>(context, handle, [&](pipContext& c, RadialSearch*& r) {
    // coordinateKind is fixed when the search is created and passed to its body.
    return pipRadInitIntern(&c, coordinateKind, &r);
  });
}

ZONELIB_API int32_t pipRadTerm(uint32_t search) {
  // pipRadTermIntern disposes of the search when its handle is destroyed.
  return DestroyHandle<RadialSearch>(search, pipRadTermIntern);
}

ZONELIB_API int32_t pipRadInsertPoint(uint32_t search, int32_t x, int32_t y, const char* name) {
  // name is passed with the point; copying it is the body's concern.
  return WithHandle<RadialSearch>(
      search, [&](RadialSearch& r) { return pipRadInsertPointIntern(&r, x, y, name); });
}

ZONELIB_API int32_t pipRadLoadPoints(uint32_t search, uint32_t file) {
  // Two handles are resolved, the search first and then the file. Only the file's AsOpened checks
  // guard the load, and nothing is cleared, since the load has no outputs.
  return WithHandle<RadialSearch>(search, [&](RadialSearch& r) {
    return WithHandle<pipObjectFileObject>(file, [&](pipObjectFileObject& f) {
      return AsOpened(f, [&] { return pipRadLoadPointsIntern(&r, &f); });
    });
  });
}

namespace {

// A find of the radius search that gives -1 leaves no hit behind.
int32_t RadFound(int32_t result, int32_t* x, int32_t* y, char* name, int32_t size) {
  // Applied outside the frame to the final result. A -1 from any source clears x, y and name, just
  // as OnFile's clear step does for object files.
  if (result == -1) {
    ClearValue(x);
    ClearValue(y);
    ClearText(name, size);
  }
  return result;
}

}  // namespace

ZONELIB_API int32_t pipRadFindFirstInRect(uint32_t search, int32_t x1, int32_t y1, int32_t x2,
                                          int32_t y2, int32_t* x, int32_t* y, char* name,
                                          int32_t size) {
  // The rectangle search reports its hit through x, y and name, which RadFound wipes on -1.
  return RadFound(WithHandle<RadialSearch>(search,
                                           [&](RadialSearch& r) {
                                             return pipRadFindFirstInRectIntern(&r, x1, y1, x2, y2,
                                                                                x, y, name, size);
                                           }),
                  x, y, name, size);
}

ZONELIB_API int32_t pipRadFindFirstInRadius(uint32_t search, int32_t cx, int32_t cy, int32_t radius,
                                            int32_t* x, int32_t* y, char* name, int32_t size) {
  // Same shape as the rectangle search, with a centre and a radius.
  return RadFound(WithHandle<RadialSearch>(search,
                                           [&](RadialSearch& r) {
                                             return pipRadFindFirstInRadiusIntern(
                                                 &r, cx, cy, radius, x, y, name, size);
                                           }),
                  x, y, name, size);
}

ZONELIB_API int32_t pipRadFindFirstNearest(uint32_t search, int32_t cx, int32_t cy, int32_t count,
                                           int32_t* x, int32_t* y, char* name, int32_t size) {
  // count is passed as a signed value; its meaning rests with the body.
  return RadFound(WithHandle<RadialSearch>(search,
                                           [&](RadialSearch& r) {
                                             return pipRadFindFirstNearestIntern(&r, cx, cy, count,
                                                                                 x, y, name, size);
                                           }),
                  x, y, name, size);
}

ZONELIB_API int32_t pipRadFindNext(uint32_t search, int32_t* x, int32_t* y, char* name,
                                   int32_t size) {
  // Continues whichever first-find was last run on this search.
  return RadFound(
      WithHandle<RadialSearch>(
          search, [&](RadialSearch& r) { return pipRadFindNextIntern(&r, x, y, name, size); }),
      x, y, name, size);
}

// ---- ZIP+4 -------------------------------------------------------------------

ZONELIB_API int32_t pipZip4FileOpen(uint32_t context, const char* path, uint32_t* handle) {
  return CreateHandle<Zip4FileHandle>(context, handle, [&](pipContext& c, Zip4FileHandle*& z) {
    // Opens the ZIP+4 data under the context; its handle number reaches the caller through
    // *handle.
    return pipZip4FileOpenIntern(&c, path, &z);
  });
}

// pipZip4FileCloseIntern disposes of the ZIP+4 object.
ZONELIB_API int32_t pipZip4FileClose(uint32_t zip4) {
  return DestroyHandle<Zip4FileHandle>(zip4, pipZip4FileCloseIntern);
}

namespace {

// What a hit of the ZIP+4 search writes of its code and type.
constexpr size_t kZip4CodeSize = 10;
// Bounds on what ClearText wipes of code and type, chosen to match what a hit writes.
constexpr size_t kZip4TypeSize = 2;

// A find of the ZIP+4 search that gives -1 leaves no hit behind: the code
// and type as far as a hit writes them, and the name.
int32_t Zip4Found(int32_t result, char* code, char* type, char* name, int32_t size) {
  if (result == -1) {
    // code and type are cleared only when all three buffers are non-null and size is positive.
    // With a null name, for instance, code and type keep whatever they held. name is cleared by
    // its own null and size checks.
    if (code && type && name && size > 0) {
      ClearText(code, kZip4CodeSize);
      ClearText(type, kZip4TypeSize);
    }
    ClearText(name, size);
  }
  return result;
}

int32_t Zip4FindFirst(uint32_t zip4, uint32_t file, int32_t radius, char* code, char* type,
                      char* name, int32_t size) {
  return WithHandle<Zip4FileHandle>(zip4, [&](Zip4FileHandle& z) {
    return WithHandle<pipObjectFileObject>(file, [&](pipObjectFileObject& f) {
      // The find runs inside the file's AsOpened checks, so a read of a changed file gives -1.
      const int32_t result = AsOpened(
          f, [&] { return pipZip4FindFirstIntern(&z, &f, radius, code, type, name, size); });
      // The file's handle number is recorded in the search after the find, whatever its result.
      // Later finds reach the file through this number, not through a kept pointer.
      pipZip4SearchIntern(&z, file);
      return result;
    });
  });
}

int32_t Zip4FindNext(uint32_t zip4, char* code, char* type, char* name, int32_t size) {
  return WithHandle<Zip4FileHandle>(zip4, [&](Zip4FileHandle& z) {
    // The boundary file of the search under way is reached through its
    // handle again: one closed since is never read.
    const uint32_t file = pipZip4SearchedIntern(&z);
    // A recorded number of 0 means no boundary file takes part, so the next hit comes from the
    // ZIP+4 data alone.
    if (file == 0) return pipZip4FindNextIntern(&z, code, type, name, size);
    // -1 is the frame's fallback. If the recorded number no longer names an object file,
    // pipZip4FileGoneIntern decides the result instead of any read of the file.
    return WithHandleOr<pipObjectFileObject>(
        file, int32_t{-1}, [&] { return pipZip4FileGoneIntern(&z); },
        [&](pipObjectFileObject& f) {
          return pipZip4FindNextOnIntern(&z, &f, code, type, name, size);
        });
  });
}

}  // namespace

ZONELIB_API int32_t pipZip4FindFirst(uint32_t zip4, uint32_t file, int32_t radius, char* code,
                                     char* type, char* name, int32_t size) {
  // Zip4Found runs after both handle frames have returned, so its clearing covers every -1,
  // including one from a failed file check.
  return Zip4Found(Zip4FindFirst(zip4, file, radius, code, type, name, size), code, type, name,
                   size);
}

ZONELIB_API int32_t pipZip4FindNext(uint32_t zip4, char* code, char* type, char* name,
                                    int32_t size) {
  // Same clearing as pipZip4FindFirst, applied to the continuation.
  return Zip4Found(Zip4FindNext(zip4, code, type, name, size), code, type, name, size);
}

// ---- Shapefile and dBASE files ---------------------------------------------------

namespace {

// An entry of the shapefile and dBASE family: its failures are printed on
// standard error, one line each, once it has run (the library's own
// callers of the bodies print nothing).
template <class Body>
int ShapeEntry(Body&& body) {
  // Must come before the body, so that only failures of this call are gathered.
  ShapeFailuresBegin();
  // -1 is the guard's fallback for a body that cannot complete.
  const int result = Guarded(-1, body);
  // Runs after the guard whatever the body's outcome, so gathered failures are printed even when
  // the call fails.
  ShapeFailuresSay();
  return result;
}

}  // namespace

ZONELIB_API int dbOpen(DbfHandle* h, const char* path) {
  // Opens a dBASE table into the caller's DbfHandle; any failures are printed by ShapeEntry once
  // the call returns.
  return ShapeEntry([&] { return dbOpenIntern(h, path); });
}
ZONELIB_API int dbRead(DbfHandle* h) {
  // Reads the next record into *h.
  return ShapeEntry([&] { return dbReadIntern(h); });
}
ZONELIB_API int dbReadByRecno(DbfHandle* h, uint32_t number) {
  // Reads the record with the given number instead of the next one.
  return ShapeEntry([&] { return dbReadByRecnoIntern(h, number); });
}
ZONELIB_API int dbCreate(DbfHandle* h, const char* path) {
  // Creates a new table at path through the same entry frame.
  return ShapeEntry([&] { return dbCreateIntern(h, path); });
}
ZONELIB_API int dbWrite(DbfHandle* h) {
  // Writes the current record of *h.
  return ShapeEntry([&] { return dbWriteIntern(h); });
}
ZONELIB_API int dbClose(DbfHandle* h) {
  // Closes the table through the same frame, so failures from the close are printed too.
  return ShapeEntry([&] { return dbCloseIntern(h); });
}

ZONELIB_API int ShapeOpen(ShapeHandle* h, const char* base) {
  // base is handed to the body unchanged; which files it names is the body's concern.
  return ShapeEntry([&] { return ShapeOpenIntern(h, base); });
}
ZONELIB_API int ShapeRead(ShapeHandle* h) {
  // Reads the next shape into *h.
  return ShapeEntry([&] { return ShapeReadIntern(h); });
}
ZONELIB_API int ShapeCreate(ShapeHandle* h, const char* base) {
  // Creates a new shapefile from base.
  return ShapeEntry([&] { return ShapeCreateIntern(h, base); });
}
ZONELIB_API int ShapeWritePoint(ShapeHandle* h, const double* xy) {
  // xy is only read by this frame and is passed straight to the body.
  return ShapeEntry([&] { return ShapeWritePointIntern(h, xy); });
}
ZONELIB_API int ShapeWritePoly(ShapeHandle* h, const ShapePartList* parts, int shapeType) {
  // shapeType is passed with the part list and selects the record type the body writes.
  return ShapeEntry([&] { return ShapeWritePolyIntern(h, parts, shapeType); });
}
ZONELIB_API int ShapeClose(ShapeHandle* h) {
  // Closes the shapefile, with its failures printed like any other entry's.
  return ShapeEntry([&] { return ShapeCloseIntern(h); });
}

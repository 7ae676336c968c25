// The C interface of the services: the export and trade-area families, each
// exported function its frame (boundary/capi/cframe.h) around the body that
// does the work, and the convex hull.
#include "boundary/capi/cframe.h"
#include "services/export.h"
#include "services/hull.h"
#include "services/pma_api.h"
#include "zonelib.h"

// ---- Export --------------------------------------------------------------

ZONELIB_API int32_t pipExportInitBNA(uint32_t context, const char* path, uint32_t* handle) {
  // The lambda receives the context that the handle names and a pointer for the body to fill with
  // the exporter it makes. The body's result and that pointer go back to CreateHandle, and
  // whatever CreateHandle returns is this call's result.
  return CreateHandle<CzonExporter>(context, handle, [&](pipContext& c, CzonExporter*& e) {
    return pipExportInitBNAIntern(&c, path, &e);
  });
}

// This follows the BNA initialiser step for step; only the body differs.
ZONELIB_API int32_t pipExportInitPXF(uint32_t context, const char* path, uint32_t* handle) {
  return CreateHandle<CzonExporter>(context, handle, [&](pipContext& c, CzonExporter*& e) {
    return pipExportInitPXFIntern(&c, path, &e);
  });
}

// kind reaches the body untouched. Nothing here checks it.
ZONELIB_API int32_t pipExportInitSHP(uint32_t context, const char* path, uint32_t* handle,
                                     int32_t kind) {
  return CreateHandle<CzonExporter>(context, handle, [&](pipContext& c, CzonExporter*& e) {
    return pipExportInitSHPIntern(&c, path, &e, kind);
  });
}

ZONELIB_API int32_t pipExportInitShape(uint32_t context, const char* path, uint32_t* handle,
                                       int32_t kind) {
  // This is a second name for pipExportInitSHP. Every argument is forwarded as given, so both
  // names give the same result and handle.
  return pipExportInitSHP(context, path, handle, kind);
}

ZONELIB_API int32_t pipExportInitTAB(uint32_t context, const char* path, uint32_t* handle,
                                     int32_t option) {
  // option reaches the body as given. Like the other initialisers, this function checks no
  // argument itself.
  return CreateHandle<CzonExporter>(context, handle, [&](pipContext& c, CzonExporter*& e) {
    return pipExportInitTABIntern(&c, path, &e, option);
  });
}

ZONELIB_API int32_t pipExportOpen(uint32_t exporter, const char* path, int32_t mode) {
  // Calls on an existing exporter go through WithHandle, which gives the lambda the exporter
  // behind the handle. The body's result is what the lambda hands back.
  return WithHandle<CzonExporter>(
      exporter, [&](CzonExporter& e) { return pipExportOpenIntern(&e, path, mode); });
}

ZONELIB_API int32_t pipExportWrite(uint32_t exporter, char* name, uint32_t size,
                                   int32_t* percentage, int32_t* done) {
  // name is passed non-const with its size, along with the percentage and done pointers, so the
  // body can write through all three.
  return WithHandle<CzonExporter>(exporter, [&](CzonExporter& e) {
    return pipExportWriteIntern(&e, name, size, percentage, done);
  });
}

ZONELIB_API int32_t pipExportInsert(uint32_t exporter, const char* name,
                                    const pipObjectInfoStruct* info, const int32_t* coords,
                                    const int32_t* partCounts, int32_t partCount) {
  // The coordinate and part-count arrays are passed by pointer with partCount alone. Matching
  // their lengths is left to the body.
  return WithHandle<CzonExporter>(exporter, [&](CzonExporter& e) {
    return pipExportInsertIntern(&e, name, info, coords, partCounts, partCount);
  });
}

ZONELIB_API int32_t pipExportClose(uint32_t exporter) {
  return WithHandle<CzonExporter>(exporter,
                                  [&](CzonExporter& e) { return pipExportCloseIntern(&e); });
}

ZONELIB_API int32_t pipExportTerm(uint32_t exporter, int32_t keep) {
  // DestroyHandle gives the body the exporter pointer rather than a reference. keep is captured by
  // value and passed on unchanged.
  return DestroyHandle<CzonExporter>(
      exporter, [keep](CzonExporter* e) { return pipExportTermIntern(e, keep); });
}

// ---- Market areas ----------------------------------------------------------

ZONELIB_API int32_t pipPmaInit(uint32_t context, uint32_t* handle) {
  // The body may leave job null, for example when it fails, so the owner handle is set only when a
  // job exists.
  return CreateHandle<CpmaInterface>(context, handle, [&](pipContext& c, CpmaInterface*& job) {
    const int32_t result = pipPmaInitIntern(&c, &job);
    // The job records the context handle it was created under. This runs after the body whatever
    // the body returned, as long as a job was made.
    if (job) job->SetOwnerHandle(context);
    return result;
  });
}

ZONELIB_API int32_t pipPmaTerm(uint32_t job, int32_t keep) {
  // The first attempt honours keep. A result of 1 is the only success and ends the call here.
  return DestroyHandle<CpmaInterface>(job, [&](CpmaInterface* j) -> int32_t {
    if (pipPmaTermIntern(j, keep) == 1) return 1;
    // The handle is gone, so the job must go too; its outputs are closed
    // already (the failure is reported).
    if (pipPmaTermIntern(j, 0) != 1) delete j;
    // After a failed first attempt the caller gets -1 whatever the second attempt does, so the
    // keep request is reported as failed.
    return -1;
  });
}

ZONELIB_API int32_t pipPmaAddStore(uint32_t job, int32_t x, int32_t y, const char* name) {
  // Adding stores and customers goes straight to the body, without the PmaWithOwner wrapper that
  // the output and generate calls use.
  return WithHandle<CpmaInterface>(
      job, [&](CpmaInterface& j) { return pipPmaAddStoreIntern(&j, x, y, name); });
}

ZONELIB_API int32_t pipPmaAddCustomer(uint32_t job, int32_t x, int32_t y, const char* store,
                                      double value) {
  return WithHandle<CpmaInterface>(
      job, [&](CpmaInterface& j) { return pipPmaAddCustomerIntern(&j, x, y, store, value); });
}

ZONELIB_API int32_t pipPmaClearStores(uint32_t job) {
  // Clearing needs nothing from the call, so this lambda captures nothing.
  return WithHandle<CpmaInterface>(job,
                                   [](CpmaInterface& j) { return pipPmaClearStoresIntern(&j); });
}

ZONELIB_API int32_t pipPmaClearCustomers(uint32_t job) {
  return WithHandle<CpmaInterface>(job,
                                   [](CpmaInterface& j) { return pipPmaClearCustomersIntern(&j); });
}

ZONELIB_API int32_t pipPmaSetOutputFiles(uint32_t job, int32_t coordinateKind, const char* primary,
                                         const char* secondary, const char* tertiary) {
  return WithHandle<CpmaInterface>(job, [&](CpmaInterface& j) {
    // Setting the output files runs its body inside PmaWithOwner, nested within WithHandle, as
    // each generate call does.
    return PmaWithOwner(j, [&] {
      return pipPmaSetOutputFilesIntern(&j, coordinateKind, primary, secondary, tertiary);
    });
  });
}

ZONELIB_API int32_t pipPmaSetProgressFunction(uint32_t job, pipPmaProgressFunction progress) {
  return WithHandle<CpmaInterface>(
      job, [&](CpmaInterface& j) { return pipPmaSetProgressFunctionIntern(&j, progress); });
}

ZONELIB_API int32_t pipPmaGenerateRingPolygons(uint32_t job, int32_t segments, int32_t geographic,
                                               int32_t twoPart, double r1, double r2, double r3) {
  return WithHandle<CpmaInterface>(job, [&](CpmaInterface& j) {
    // The segment count, flags and three radii pass through unchanged; checking them is left to
    // the body.
    return PmaWithOwner(j, [&] {
      return pipPmaGenerateRingPolygonsIntern(&j, segments, geographic, twoPart, r1, r2, r3);
    });
  });
}

ZONELIB_API int32_t pipPmaGenerateNonoverlappingRingPolygons(uint32_t job, int32_t segments,
                                                             int32_t geographic, int32_t twoPart,
                                                             double r1, double r2, double r3) {
  return WithHandle<CpmaInterface>(job, [&](CpmaInterface& j) {
    return PmaWithOwner(j, [&] {
      // This takes the same arguments as the ring call above and is wrapped the same way.
      return pipPmaGenerateNonoverlappingRingPolygonsIntern(&j, segments, geographic, twoPart, r1,
                                                            r2, r3);
    });
  });
}

ZONELIB_API int32_t pipPmaGenerateConvexHullPolygons(uint32_t job, int32_t thresholdKind,
                                                     double maxDistance, int32_t geographic,
                                                     int32_t twoPart, double t1, double t2,
                                                     double t3) {
  return WithHandle<CpmaInterface>(job, [&](CpmaInterface& j) {
    // thresholdKind, maxDistance and the three thresholds pass through unchanged to the body.
    return PmaWithOwner(j, [&] {
      return pipPmaGenerateConvexHullPolygonsIntern(&j, thresholdKind, maxDistance, geographic,
                                                    twoPart, t1, t2, t3);
    });
  });
}

// ---- Convex hull -----------------------------------------------------------

// Works in place on the caller's records and throws nothing: no frame.
ZONELIB_API int32_t DetermineWrapConvexHull(int32_t count, pipWrapPoint* points) {
  // The hull routine's result comes back as is.
  return WrapConvexHull(count, points);
}

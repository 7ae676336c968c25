// Whether a handle read its boundary file as it was opened (polysrch_internal.h).
#include "base/qstring.h"
#include "boundary/search/polysrch_internal.h"
#include "boundary/search/search.h"

namespace {

constexpr int kLineChanged = 1400;
constexpr const char* kChangedText =
    "it was changed in place since it was opened (written over, cut short or copied over), or a "
    "part of it could not be read; open it again.";

}  // namespace

bool PolygonSearch::StillAsOpened() {
  // A file of the old grid index is read at every walk of it.
  if (!shared_ || !shared_->pages) reads_.Note();
  if (reads_.AsTaken(file_)) {
    // What waited for the check is the file's as opened: it is shared now.
    Publish();
    return true;
  }
  if (shared_) shared_->changed.store(true, std::memory_order_relaxed);
  return false;
}

bool PolygonSearch::ReadsClean() const { return shared_ && shared_->pages && reads_.Clean(); }

void PolygonSearch::ForgetChanged() {
  ForgetWaiting();
  for (size_t i = 0; i < created_; ++i) {
    if (views_[i]->IsLoaded()) cacheIndex_.Erase(views_[i]->Key());
    views_[i]->Empty();
  }
  ForgetNamed();
  ForgetAhead();
  reads_.Reported();
}

int32_t ReportFileChanged(pipError& error, const char* path, const char* source, int line) {
  char detail[kQErrorDetailSize];
  StrFormat(detail, sizeof detail, "%s: %s", path, kChangedText);
  error.Report(Q_ERROR_OUT_OF_DATE, detail, source, line);
  return -1;
}

int32_t PolygonSearch::ReportChanged() const {
  return ReportFileChanged(*error_, file_.Name(), kPolysrchSource, kLineChanged);
}

bool PolygonSearch::OpenRecordsFile() const {
  // Its name may show another file by now, or the file have changed: the
  // records are read from the file opened, as it was, or in its view.
  return records_.IsOpen() || records_.OpenAsWas(file_.Name(), reads_.Taken());
}

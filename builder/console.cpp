#include "builder/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "formats/textformat.h"
#include "platform/env.h"
#include "tables/qlog.h"

namespace {

int logFile = -1;
std::string logPath;

constexpr const char* kPromptText = "If you wish to continue, ";

// The table library's entries of a run whose log files have not started
// yet (the input is not open yet), written into them when they start.
struct HeldEntry {
  long code;
  std::string cls, method, text;
};
std::vector<HeldEntry> heldEntries;
bool tableLogFiles = false;

QMS_ERROR_ACTION BatchEntry(_QMS_ERROR_INFO* info) {
  CQmsLog& log = QmsGlobal().m_Log;
  if (QmsErrorLevel(info->lErrorCode) >= log.GetErrorFatalityLevel())
    return QMS_ERROR_ACTION_CONTINUE;
  const std::string text = BatchEntryText(info->szErrorText);
  log.PutErrorMessage(info->lErrorCode, info->szClassName, info->szMethodName, nullptr, 0,
                      text.c_str());
  if (!tableLogFiles)
    heldEntries.push_back({info->lErrorCode, info->szClassName, info->szMethodName, text});
  return QMS_ERROR_ACTION_HANDLED;
}

// Says on standard error that the log cannot be written, once a run.
void SayLogFailed(const std::string& path, int error) {
  std::fprintf(stderr, "gsbbuild: the log %s cannot be written: %s; the run goes on without it\n",
               path.c_str(), platform::ErrnoText(error).c_str());
  std::fflush(stderr);
}

void ToStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A count of progress redrawn on a terminal ends in a carriage return,
  // and must show at once.
  std::fflush(stdout);
}

void ToLog(const std::string& text) {
  if (logFile < 0) return;
  // The log is a help, not a result: a failed write does not stop the run,
  // but is said.
  const int64_t done = platform::Env::Current().Write(logFile, text.data(), text.size());
  if (done == int64_t(text.size())) return;
  SayLogFailed(logPath, done < 0 ? errno : ENOSPC);
  BuildLogClose();
}

}  // namespace

void BuildPrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formats::TextPrintfV(format, args);
  va_end(args);
  ToStdout(text);
}

void BuildSay(const std::string& sentence) {
  if (sentence.empty()) return;
  ToStdout(platform::AsciiUpper(sentence[0]) + sentence.substr(1) + '\n');
}

void BuildPrintLogged(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formats::TextPrintfV(format, args);
  va_end(args);
  ToStdout(text);
  ToLog(text);
}

void BuildLogWrite(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formats::TextPrintfV(format, args);
  va_end(args);
  ToLog(text);
}

BuildProgress::BuildProgress(long total)
    : inPlace_(platform::Env::Current().StandardOutputIsTerminal()), total_(total) {}

bool BuildProgress::Due(long done) {
  if (done <= 0 || done >= total_ || done % kProgressStep != 0) return false;
  if (inPlace_) return true;
  const long tenths = long(int64_t(done) * 10 / total_);
  if (tenths <= tenthsSaid_) return false;
  tenthsSaid_ = tenths;
  return true;
}

bool BuildLogOpen(const std::string& path) {
  BuildLogClose();
  platform::Env& env = platform::Env::Current();
  platform::FileInfo info;
  if (env.LinkStat(path, &info) == 0 && !info.link && !info.regular) {
    SayLogFailed(path, info.directory ? EISDIR : EINVAL);
    return false;
  }
  // A new file made under a fresh name beside it, then renamed onto the
  // name: what is there (a symbolic link included) is replaced, never
  // written through.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string stem = platform::FitName(platform::BaseNameOf(path), platform::kNameMax - 12);
  std::string fresh;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string unique;
    for (int i = 0; i < 6; ++i) unique += kLetters[env.Random() % 36];
    fresh = platform::JoinPath(platform::DirectoryOf(path), stem + "." + unique + ".tmp");
    fd = env.Open(fresh, platform::kWrite | platform::kCreate | platform::kExclusive, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0 || env.Rename(fresh, path) != 0) {
    const int error = errno;
    if (fd >= 0) {
      env.Close(fd);
      env.Remove(fresh);
    }
    SayLogFailed(path, error);
    return false;
  }
  logFile = fd;
  logPath = path;
  return true;
}

void BuildLogClose() {
  if (logFile >= 0) platform::Env::Current().Close(logFile);
  logFile = -1;
}

std::string BatchEntryText(const char* text) {
  std::string out = text ? text : "";
  const size_t prompt = std::string(kPromptText).size();
  for (size_t at = out.find(kPromptText); at != std::string::npos; at = out.find(kPromptText, at)) {
    out.erase(at, prompt);
    if (at < out.size() && out[at] >= 'a' && out[at] <= 'z') out[at] = char(out[at] - 'a' + 'A');
  }
  return out;
}

void BuildTableLogStart() {
  heldEntries.clear();
  tableLogFiles = false;
  QmsGlobal().m_Log.SetAppErrorHandler(BatchEntry);
}

void BuildTableLogFiles() {
  if (tableLogFiles) return;
  tableLogFiles = true;
  QmsLogStart();
  // The entries made before, already on standard error, go into the file.
  CQmsLog& log = QmsGlobal().m_Log;
  log.RemoveErrorOstream(std::cerr);
  for (const HeldEntry& e : heldEntries)
    log.PutErrorMessage(e.code, e.cls.c_str(), e.method.c_str(), nullptr, 0, e.text.c_str());
  log.AddErrorOstream(std::cerr);
  heldEntries.clear();
}

// What gsbbuild says while it runs. Every line goes to standard output (the
// program writes nothing to standard error of its own); the entry routine's
// lines and the refusals of extended characters are repeated into the log
// file that "/Log" switches on. The log is process-wide: one run, one log.
#pragma once

#include <string>

// Standard output only.
void BuildPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A sentence of a library's (as outputs::SayWaitingFor gives before a wait
// for another program) on a line of its own, begun with a capital; nothing
// for an empty one. Standard output only.
void BuildSay(const std::string& sentence);
// Standard output and, when it is open, the log.
void BuildPrintLogged(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log only (nothing when it is not open).
void BuildLogWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When a count of records is said while they are done. On a terminal,
// every kProgressStep records, each count over the one before (it ends in
// a carriage return). Redirected (a file or a pipe), where nothing is
// redrawn, a count on a line of its own at the first step past each further
// tenth of the total: nine lines at most, so that a million records leave
// ten lines in a file, not ten thousand. The last count is the caller's to
// say, once, with its line end. Progress goes to standard output only,
// never into the log.
inline constexpr long kProgressStep = 100;
class BuildProgress {
 public:
  // total: the count the run reaches. Standard output is asked once, here,
  // whether it is a terminal (platform::Env).
  explicit BuildProgress(long total);
  // Whether the count done (below the total) is said now.
  bool Due(long done);
  // What ends a count that Due gave.
  const char* End() const { return inPlace_ ? "\r" : "\n"; }

 private:
  bool inPlace_;
  long total_;
  long tenthsSaid_ = 0;
};

// Opens the log at path as a new file that replaces what is at the name (a
// symbolic link is replaced, never followed); false, said on standard
// error, when it cannot be made or a folder, FIFO or device is at the name
// (the run goes on without it). A write that fails is said there too, and
// ends the log.
bool BuildLogOpen(const std::string& path);
void BuildLogClose();

// Starts the table library's log for this run as a batch run shows it: its
// entries below the fatality level leave out the source file and line of
// the library and its interactive "If you wish to continue, " (the rest of
// each text stays); fatal entries are written as the library writes them.
// The entries go to standard error at once, and are held for the log files.
void BuildTableLogStart();
// Starts the log files ("Error.log", "Trace.log" in the working folder,
// earlier ones removed) once the input is open, with the entries held so
// far: a run refused before leaves the working folder as it was.
void BuildTableLogFiles();
// An entry's text as BuildTableLogStart shows it.
std::string BatchEntryText(const char* text);

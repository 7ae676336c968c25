// What lio says about the map-table library's error codes.
//
// The library's message table holds texts for a few codes only (most of its
// codes have none), so a code reads as the table's text where there is one
// and otherwise as the library's description of what it pushes it for. A
// code neither knows reads as "error N" alone.
//
// The commands over the library's own code (mapdump, the clause, date and
// expression commands) read lio's error stack record by record, with the
// file or value each record names; the map-table commands reach the library
// through its C interface, which gives the first code and its words
// (PXGetLastErrorText).
#pragma once

#include <cstdint>
#include <string>

namespace lioerrors {

// The text of a code, without its number; empty when neither the message
// table nor lio knows it.
std::string CodeText(int32_t code);

// "<text> (error N)", or "error N" for a code without a text.
std::string Describe(int32_t code);

// As Describe, for the map-table commands' failures, whose first code the
// C interface gives: the library's words for it where the C interface has
// them ("its data file D is not there: put it back at that name (error
// 505)", "Field A cannot hold the value 12ab. (error 1960)"), except that a
// folder where a file of the table goes is said as such. Outside the C
// interface, a table text with places for arguments gets them from the
// first record on the error stack when that record is of the code.
std::string DescribeFirst(int32_t code);

// As DescribeFirst, for a file opened to be read (path): the library's 370
// stands for a file that is not there and for a full disk alike, and a read
// cannot meet a full disk, so a file that is not there reads "no such file
// (error 370)".
std::string DescribeOpening(int32_t code, const std::string& path);

// Says "lio: <path>: no such file (error 370)" when the first record of
// lio's error stack is 370 and path names no file: true when said.
bool ReportMissing(const std::string& path);

// Every record on lio's error stack as "lio: <what>: <text>: <what it
// names> (error N)", one line each on standard error (the name left out
// where it is what); "lio: <what>: <otherwise>" when the stack is empty.
void ReportStack(const char* what, const char* otherwise = "failed");

}  // namespace lioerrors

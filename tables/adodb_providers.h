// The providers adodb chooses among by a word of the connection text, in the
// order it tests them (the spreadsheet provider is reached through the Jet
// one, so its word comes first). A provider lives in a file of its own and
// defines the connect function its entry names; an entry without one is a
// provider this platform or build lacks, and connecting through it fails
// with a provider error that says so.
//
// A new provider adds its connect function here and its entry to the list.
#pragma once

#include <memory>
#include <string>

namespace adodb {

class DataSource;

// The source texts of the providers' errors.
inline constexpr const char* kJetSource = "Access provider";
inline constexpr const char* kExcelSource = "Spreadsheet provider";

// The Access provider (adodb_jet.cpp): the tables of a Jet database file,
// read-only, through libmdb; the database file is named by the connection's
// "Data Source". Built only when libmdb is found.
std::shared_ptr<DataSource> ConnectJet(const std::string& connection);

// The spreadsheet provider (adodb_excel.cpp): the sheets and names of a
// workbook file (BIFF2 to BIFF8), read-only, through the shared workbook
// decoder; the file is named by the connection's "Data Source".
std::shared_ptr<DataSource> ConnectExcel(const std::string& connection);

struct Provider {
  const char* word;    // chosen when the connection text holds it (case-sensitive)
  const char* source;  // the source of its errors
  std::shared_ptr<DataSource> (*connect)(const std::string& connection);  // null: absent
  const char* absent;  // the description of the error when absent
};

inline constexpr Provider kProviders[] = {
    {"Excel", kExcelSource, ConnectExcel, nullptr},
    {"sqloledb", "Server provider", nullptr,
     "the database server provider is not available on this platform"},
#ifdef GSB_HAVE_LIBMDB
    {"Jet", kJetSource, ConnectJet, nullptr},
#else
    {"Jet", kJetSource, nullptr,
     "the Access provider is not available in this build (libmdb was not found)"},
#endif
};

}  // namespace adodb

// What the read-only providers (adodb_providers.h) share: a store and a
// source that refuse every write and schema change with the provider's
// error, and the file the connection's "Data Source" names.
#pragma once

#include <string>
#include <vector>

#include "tables/adodb.h"

namespace adodb {

// `source` is the source text of the provider's errors, `refusal` the
// description of the refusal.
class ReadOnlyStore : public TableStore {
 public:
  ReadOnlyStore(const char* source, const char* refusal) : source_(source), refusal_(refusal) {}
  void CheckWritable() override { Refuse(); }
  RowKey Insert(const Row&) override { Refuse(); }
  void Update(RowKey, const Row&) override { Refuse(); }
  void Remove(RowKey) override { Refuse(); }

 private:
  [[noreturn]] void Refuse() const { RaiseProvider(source_, {refusal_}); }
  const char* source_;
  const char* refusal_;
};

class ReadOnlySource : public DataSource {
 public:
  ReadOnlySource(const char* source, const char* refusal) : source_(source), refusal_(refusal) {}
  void CreateTable(const std::string&, const std::vector<ColumnSchema>&) override { Refuse(); }
  void DropTable(const std::string&) override { Refuse(); }
  void RenameTable(const std::string&, const std::string&) override { Refuse(); }

 private:
  [[noreturn]] void Refuse() const { RaiseProvider(source_, {refusal_}); }
  const char* source_;
  const char* refusal_;
};

// The existing file the connection's "Data Source" names; a connection
// that names none raises the provider's error `missing` of `source`.
std::string DataSourceFile(const std::string& connection, const char* source,
                           const std::string& missing);

}  // namespace adodb

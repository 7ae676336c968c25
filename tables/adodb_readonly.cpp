// What the read-only providers share (adodb_readonly.h).
#include "tables/adodb_readonly.h"

#include "platform/env.h"

namespace adodb {

// An absent or empty "Data Source" raises `missing` under `source`; otherwise the path goes
// through the platform environment's ResolveExisting and that result is returned.
std::string DataSourceFile(const std::string& connection, const char* source,
                           const std::string& missing) {
  std::string path;
  if (!ConnectionValue(connection, "Data Source", &path) || path.empty())
    RaiseProvider(source, {missing});
  return platform::Env::Current().ResolveExisting(path);
}

}  // namespace adodb

// A library context of the boundary engine for a test or a helper, ended
// with it, and the reading of a context's last error (code, message and
// detail), which the tests of every folder compare against.
#pragma once

#include <cstdint>
#include <string>

#include "zonelib.h"

namespace testsupport {

inline int32_t ContextErrorCode(uint32_t context) { return pipErrorGet(context, nullptr, nullptr); }
inline std::string ContextErrorMessage(uint32_t context) {
  char message[256] = "", detail[256] = "";
  pipErrorGet(context, message, detail);
  return message;
}
inline std::string ContextErrorDetail(uint32_t context) {
  char message[256] = "", detail[256] = "";
  pipErrorGet(context, message, detail);
  return detail;
}

class Context {
 public:
  Context() : handle_(uint32_t(pipInit(0, nullptr))) {}
  ~Context() { pipTerm(handle_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  uint32_t handle() const { return handle_; }
  int32_t Code() const { return ContextErrorCode(handle_); }
  std::string Message() const { return ContextErrorMessage(handle_); }
  std::string Detail() const { return ContextErrorDetail(handle_); }

 private:
  uint32_t handle_;
};

}  // namespace testsupport

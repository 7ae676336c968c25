#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

// The files of a folder with their bytes, a folder in it as "<folder>";
// the runs' own standard input and error files (RunProgram's) left out, so
// that a snapshot before a run equals one after a run that changed nothing.
inline std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "stdin.txt" || name == "stderr.txt") continue;
    files[name] = entry.is_directory() ? "<folder>" : ReadAll(entry.path().string());
  }
  return files;
}

// Every file under a folder by its path inside it, a folder as "path/" and
// a link as "-> target" (never followed).
inline std::map<std::string, std::string> FolderTree(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      files[name] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      files[name + "/"] = "";
    } else {
      files[name] = ReadAll(it->path().string());
    }
  }
  return files;
}

}  // namespace testsupport

#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// A folder with the North Carolina counties (in.shp, in.shx, in.dbf), the
// folder "out" for the outputs and "work", the working folder of the runs;
// the run's own standard input and error files stay beside them.
struct RunSetting {
  TempDir dir;
  RunSetting() {
    for (const char* extension : {".shp", ".shx", ".dbf"})
      dir.Write(std::string("in") + extension,
                ReadAll(SharedDataPath(std::string("nc/nc") + extension)));
    std::filesystem::create_directory(dir.File("out"));
    std::filesystem::create_directory(dir.File("work"));
  }
  // program run with words in "work", after the words of launcher.
  Outcome Run(const std::vector<std::string>& launcher, const std::string& program,
              const std::vector<std::string>& words) const {
    std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", dir.File("work")};
    all.insert(all.end(), launcher.begin(), launcher.end());
    all.push_back(program);
    all.insert(all.end(), words.begin(), words.end());
    return RunProgram(dir, "/bin/sh", all);
  }
  std::string Out() const { return dir.File("out"); }
};

}  // namespace testsupport

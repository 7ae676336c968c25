// A word of a command that the programs print for the user to run (a path
// in an ogr2ogr line), written so that the shell takes it as it is.
#pragma once

#include <string>

#include "platform/env.h"

namespace formats {

// The word as it is when the shell reads it so (letters, digits and
// _ . / - + , :), else the word in single quotes, a quote in it written
// '\''.
inline std::string ShellWord(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word)
    plain = plain && (platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c) || c == '_' ||
                      c == '.' || c == '/' || c == '-' || c == '+' || c == ',' || c == ':');
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace formats

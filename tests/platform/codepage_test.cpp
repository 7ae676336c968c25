/*
 * Tests how the character set is read from the locale variables and how CodePageConverter converts
 * text between code pages. LocaleEnv wraps the current Env and answers only LC_ALL, LC_CTYPE and
 * LANG from its own map, so LocaleCodeset sees a chosen locale while ScopedEnv makes it current.
 * Each converter case opens a fresh converter, converts, then converts again to show the converter
 * starts each call from its first state.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/env.h"

namespace GSB_UNITY_ID {

namespace {

// The environment of the locale's variables, the rest as the host's.
class LocaleEnv : public platform::EnvWrapper {
 public:
  explicit LocaleEnv(std::map<std::string, std::string> values)
      : EnvWrapper(platform::Env::Current()), values_(std::move(values)) {}
  const char* GetEnv(const char* name) override {
    const std::string key(name);
    // Other variables come from the wrapped target_, so only the locale is faked; a locale
    // variable missing from the map reads as unset even if the host has it.
    if (key != "LC_ALL" && key != "LC_CTYPE" && key != "LANG") return target_.GetEnv(name);
    const auto it = values_.find(key);
    // The pointer comes from values_, so it stays valid only as long as this LocaleEnv lives.
    return it == values_.end() ? nullptr : it->second.c_str();
  }

 private:
  std::map<std::string, std::string> values_;
};

// LC_ALL outranks LC_CTYPE, which outranks LANG; an empty value counts as unset. For example,
// LC_ALL=C hides LC_CTYPE=C.UTF-8, so the result is empty.
TEST(LocaleCodesetTest, TheFirstLocaleSetNamesTheCharacterSet) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    const char* codeset;
  } cases[] = {
      {"nothing set", {}, ""},
      {"C", {{"LANG", "C"}}, ""},
      {"POSIX", {{"LC_ALL", "POSIX"}, {"LANG", "C.UTF-8"}}, ""},
      {"C.UTF-8 by LANG", {{"LANG", "C.UTF-8"}}, "UTF-8"},
      {"LC_CTYPE before LANG", {{"LC_CTYPE", "C.UTF-8"}, {"LANG", "C"}}, "UTF-8"},
      {"LC_ALL before LC_CTYPE", {{"LC_ALL", "C"}, {"LC_CTYPE", "C.UTF-8"}}, ""},
      {"an empty LC_ALL counts as unset", {{"LC_ALL", ""}, {"LANG", "C.UTF-8"}}, "UTF-8"},
      // Locales no host has: taken at their word.
      {"unknown, utf8", {{"LANG", "xx_YY.utf8@euro"}}, "UTF-8"},
      {"unknown, ISO-8859-2", {{"LANG", "xx_YY.ISO-8859-2"}}, "ISO-8859-2"},
      {"unknown, no set named", {{"LANG", "xx_YY"}}, ""},
  };
  for (const auto& c : cases) {
    LocaleEnv env(c.env);
    // env is declared before scoped, so it outlives it, and the host's Env is current again once
    // scoped ends.
    platform::ScopedEnv scoped(env);
    EXPECT_EQ(platform::LocaleCodeset(), c.codeset) << c.name;
  }
}

// A locale named without its set has the set the host gives it.
TEST(LocaleCodesetTest, AnInstalledLocaleSaysItsOwnSet) {
  LocaleEnv env(std::map<std::string, std::string>{{"LANG", "en_US"}});
  platform::ScopedEnv scoped(env);
  const std::string set = platform::LocaleCodeset();
  // An empty set here means the host lacks this locale, so nothing can be checked.
  if (set.empty()) GTEST_SKIP() << "the host has no locale en_US";
  EXPECT_EQ(set, "ISO-8859-1");
}

TEST(CodePageConverterTest, ConvertsAndSaysWhereAndWhyItStops) {
  const struct {
    const char* name;
    const char* from;
    const char* to;
    std::string text;
    char32_t substitute;
    platform::ConvertStop stop;
    std::string out;  // with kDone the whole text; else what came before the stop
    // This is the byte offset into text where conversion stopped. For "a\xE6\x9D\xB1" it is 1: the
    // 'a' converts, and the three-byte character after it does not.
    size_t at;
  } cases[] = {
      {"Latin-1 name to UTF-8", "CP1252", "UTF-8", "C\xF4te d'Ivoire", 0,
       platform::ConvertStop::kDone, "C\xC3\xB4te d'Ivoire", 0},
      {"a pattern into the file's page", "UTF-8", "CP1252", "C\xC3\xB4te*", 0,
       platform::ConvertStop::kDone, "C\xF4te*", 0},
      {"ASCII unchanged", "UTF-8", "CP1252", "Wake*", 0, platform::ConvertStop::kDone, "Wake*", 0},
      {"no form in the target", "UTF-8", "CP1252", "a\xE6\x9D\xB1", 0,
       platform::ConvertStop::kNoFormInTarget, "a", 1},
      {"no form: substituted", "UTF-8", "ISO-8859-1", "Z\xE6\x9D\xB1\xE4\xBA\xAC.", U'?',
       platform::ConvertStop::kDone, "Z??.", 0},
      {"the euro has no Latin-1 form", "CP1252", "ISO-8859-1", "5 \x80", U'?',
       platform::ConvertStop::kDone, "5 ?", 0},
      {"not UTF-8", "UTF-8", "CP1252", "Z\xFCrich", 0, platform::ConvertStop::kNotInSource, "Z", 1},
      {"not UTF-8: substituted", "UTF-8", "CP1252", "Z\xFCrich", U'?', platform::ConvertStop::kDone,
       "Z?rich", 0},
      {"a character cut short at the end", "UTF-8", "CP1252", "ab\xC3", 0,
       platform::ConvertStop::kNotInSource, "ab", 2},
      {"double-byte source", "CP932", "UTF-8", "\x93\x8C\x8B\x9E", 0, platform::ConvertStop::kDone,
       "\xE6\x9D\xB1\xE4\xBA\xAC", 0},
      {"double-byte target, substituted", "UTF-8", "CP932", "\xC3\xA9\xE6\x9D\xB1", U'?',
       platform::ConvertStop::kDone, "?\x93\x8C", 0},
      {"a target with shift states ends in its first", "UTF-8", "ISO-2022-JP", "\xE6\x9D\xB1", 0,
       platform::ConvertStop::kDone, "\x1B$BEl\x1B(B", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::CodePageConverter converter;
    ASSERT_TRUE(converter.Open(c.from, c.to));
    std::string out;
    size_t at = 0;
    EXPECT_EQ(converter.Convert(c.text, &out, c.substitute, &at), c.stop);
    EXPECT_EQ(out, c.out);
    if (c.stop != platform::ConvertStop::kDone) {
      EXPECT_EQ(at, c.at);
    }
    // A converter is used again from its first state.
    EXPECT_EQ(converter.Convert(c.text, &out, c.substitute, &at), c.stop);
    EXPECT_EQ(out, c.out);
  }
}

TEST(CodePageConverterTest, AnUnknownCodePageOpensNothing) {
  platform::CodePageConverter converter;
  EXPECT_FALSE(converter.Open("NO-SUCH-PAGE", "UTF-8"));
  EXPECT_FALSE(converter.Open("UTF-8", "NO-SUCH-PAGE"));
  EXPECT_FALSE(converter.IsOpen());
  std::string out = "stale";
  // A converter that is not open reports kNotInSource and leaves out empty.
  EXPECT_EQ(converter.Convert("abc", &out), platform::ConvertStop::kNotInSource);
  EXPECT_EQ(out, "");
}

}  // namespace

}  // namespace GSB_UNITY_ID

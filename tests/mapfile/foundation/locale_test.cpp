// The locale's date order and separators (C and de_DE.UTF-8), the
// ignore-locale-separators switch, ticks and colour similarity.
#include <map>
#include <string>

#include "mapfile/foundation/locale.h"
#include "tests/mapfile/foundation/foundation_fixture.h"
#include "platform/crt.h"
#include "platform/env.h"

namespace GSB_UNITY_ID {

namespace {

using namespace layerio;
using mapfiletest::FoundationTest;

// Pins the locale variables the library reads; the rest of the environment
// passes through.
class LocaleEnv : public platform::EnvWrapper {
 public:
  explicit LocaleEnv(std::string all)
      : EnvWrapper(platform::Env::Current()), all_(std::move(all)) {}
  // LC_ALL is answered with the pinned name, and LC_TIME, LC_NUMERIC and LANG report unset so that
  // only LC_ALL can pick the locale; every other name goes to the wrapped environment.
  const char* GetEnv(const char* name) override {
    std::string n = name;
    if (n == "LC_ALL") return all_.c_str();
    if (n == "LC_TIME" || n == "LC_NUMERIC" || n == "LANG") return nullptr;
    return target_.GetEnv(name);
  }
  // Tests set `micros` directly, so the clock reads exactly the value a case needs.
  int64_t NowMicros() override { return micros; }
  int64_t micros = 0;

 private:
  std::string all_;
};

class LocaleTest : public FoundationTest {};

// Expected values for one locale; a thousands separator of 0 with grouping 0 means the locale
// groups no digits.
struct LocaleCase {
  const char* name;
  int16_t order;
  char dateSeparator;
  char decimal;
  char thousands;
  int grouping;
};

TEST_F(LocaleTest, OrdersAndSeparatorsOfTheUsersLocale) {
  const LocaleCase cases[] = {
      {"C", 0, '/', '.', 0, 0},
      {"de_DE.UTF-8", 1, '.', ',', '.', 3},
  };
  for (const LocaleCase& c : cases) {
    platform::LocaleFacts facts;
    // A locale missing from the machine fails its own case but the loop still checks the others.
    if (!platform::QueryLocale(c.name, &facts)) {
      ADD_FAILURE() << c.name << " is not installed (locales-all, tools/install-deps)";
      continue;
    }
    // Clears values loaded by the previous case, so each locale is read from the defaults.
    Reset();
    LocaleEnv env(c.name);
    platform::ScopedEnv scoped(env);
    EXPECT_EQ(LocaleLoadDateFormat(), 1) << c.name;
    EXPECT_EQ(LocaleLoadNumberFormat(), 1) << c.name;
    int16_t order = -1;
    char separator = 0;
    DateFormatGet(1, &order, &separator);
    EXPECT_EQ(order, c.order) << c.name;
    EXPECT_EQ(separator, c.dateSeparator) << c.name;
    EXPECT_EQ(LocaleDecimalSeparator(), c.decimal) << c.name;
    EXPECT_EQ(LocaleThousandSeparator(), c.thousands) << c.name;
    EXPECT_EQ(LocaleGrouping(), c.grouping) << c.name;
    // Without the locale flag the date form is fixed.
    DateFormatGet(0, &order, &separator);
    EXPECT_EQ(order, 0) << c.name;
    EXPECT_EQ(separator, '/') << c.name;
    // The switch puts the fixed separators in place of the locale's.
    LocaleSetIgnoreSeparators(1);
    EXPECT_EQ(LocaleDecimalSeparator(), '.') << c.name;
    EXPECT_EQ(LocaleThousandSeparator(), ',') << c.name;
    EXPECT_EQ(LocaleGrouping(), 3) << c.name;
    LocaleSetIgnoreSeparators(0);
  }
}

// An unknown locale makes both loads return 0 and leaves the defaults: order 0, '/', '.' and no
// thousands separator.
TEST_F(LocaleTest, UnknownLocaleKeepsTheDefaults) {
  LocaleEnv env("xx_NOWHERE.UTF-8");
  platform::ScopedEnv scoped(env);
  EXPECT_EQ(LocaleLoadDateFormat(), 0);
  EXPECT_EQ(LocaleLoadNumberFormat(), 0);
  int16_t order = -1;
  char separator = 0;
  DateFormatGet(1, &order, &separator);
  EXPECT_EQ(order, 0);
  EXPECT_EQ(separator, '/');
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
  EXPECT_EQ(LocaleThousandSeparator(), 0);
}

TEST_F(LocaleTest, RunningSessionDecidesTheSwitch) {
  LocaleSettings().decimalSeparator = ',';
  // The session starts with its switch on, so '.' is reported even though the settings hold ','.
  Session session{0, -1, 1};
  SetCurrentSession(&session);
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
  session.ignoreLocaleSeparators = 0;
  LocaleSetIgnoreSeparators(1);  // the process-wide flag yields to the session
  EXPECT_EQ(LocaleDecimalSeparator(), ',');
  // With no session the process-wide flag set above decides again, giving '.'.
  SetCurrentSession(nullptr);
  EXPECT_EQ(LocaleDecimalSeparator(), '.');
}

TEST_F(LocaleTest, TicksAreHundredthsOfASecondWrappingLikeMilliseconds) {
  LocaleEnv env("C");
  platform::ScopedEnv scoped(env);
  // 123456789 microseconds is 123456 milliseconds, which is 12345 hundredths once the last digit
  // is dropped.
  env.micros = 123456789;
  EXPECT_EQ(ClockTicks(), 12345u);
  // The millisecond count here is 2^32 + 25, which wraps to 25 milliseconds, so the result is 2
  // ticks.
  env.micros = (int64_t(1) << 32) * 1000 + 25000;  // the millisecond count wrapped
  EXPECT_EQ(ClockTicks(), 2u);
}

TEST_F(LocaleTest, ColorSimilarity) {
  struct Case {
    uint32_t a, b;
    int32_t similarity;
  };
  // Equal colours give 1000 and black against white gives 0, while a one-step difference still
  // gives 1000; each pair is also checked in reverse order.
  for (Case c : {Case{0x123456, 0x123456, 1000}, Case{0x000000, 0xFFFFFF, 0},
                 Case{0x000000, 0x000001, 1000}, Case{0x000000, 0x0000FF, 667},
                 Case{0x00FF00, 0x000000, 667}, Case{0x808080, 0x000000, 749}}) {
    EXPECT_EQ(ColorSimilarity(c.a, c.b), c.similarity) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(ColorSimilarity(c.b, c.a), c.similarity);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID

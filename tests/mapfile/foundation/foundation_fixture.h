// A fresh foundation for each test: an empty error stack, trapping off,
// parse mode 0, the default system charset and locale values, no session
// and no coordinate-system or map-object services.
#pragma once

#include <gtest/gtest.h>

#include "mapfile/foundation/charset.h"
#include "mapfile/foundation/error.h"
#include "mapfile/foundation/locale.h"
#include "mapfile/foundation/settings.h"
#include "mapfile/foundation/state.h"
#include "mapfile/foundation/strings.h"
#include "mapfile/foundation/units.h"
#include "mapfile/foundation/value.h"

namespace mapfiletest {

class FoundationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    ASSERT_TRUE(layerio::ErrorStackCreate());
  }
  void TearDown() override {
    layerio::ErrorStackDestroy();
    Reset();
  }

  static void Reset() {
    layerio::Errors().trapping = 0;
    layerio::Parser() = layerio::ParserVariables{};
    layerio::Charsets().systemCharset = layerio::kDefaultSystemCharset;
    layerio::Strings() = layerio::StringState{};
    layerio::LocaleSettings() = layerio::LocaleState{};
    layerio::State().session = nullptr;
    layerio::UnitServices().coordSys = nullptr;
    layerio::ValueServices().mapObjects = nullptr;
  }

  static const layerio::ErrorStack& Stack() { return *layerio::Errors().errors; }
};

}  // namespace mapfiletest

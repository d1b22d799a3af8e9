#include "registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr char kTestKey[] = "Software\\LauncherPlatformTests";

// A private key of the test's own, removed before and after each case.
class RegistryValues : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(), nullptr),
        ERROR_SUCCESS);
  }
  void TearDown() override {
    key_.reset();
    RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
  }
  void SetDefault(DWORD type, const std::string& data) {
    ASSERT_EQ(RegSetValueExA(key_.get(), "", 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }

  platform::RegistryKey key_;
};

TEST_F(RegistryValues, DefaultValueReadsAsStoredOrFailsForOtherTypesWithData) {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    bool readable;
    std::string text;
  };
  const Case cases[] = {
      {"plain string", REG_SZ, std::string("C:\\Web\\browser.exe\0", 19), true, "C:\\Web\\browser.exe"},
      {"string without terminator", REG_SZ, "C:\\b.exe", true, "C:\\b.exe"},
      {"expandable string is not expanded", REG_EXPAND_SZ, std::string("%ProgramFiles%\\x;%SystemRoot%\0", 30),
       true, "%ProgramFiles%\\x;%SystemRoot%"},
      {"text ends at the first NUL", REG_SZ, std::string("ab\0cd\0", 6), true, "ab"},
      {"string with empty data", REG_SZ, "", true, ""},
      {"number with empty data", REG_DWORD, "", true, ""},
      {"binary with empty data", REG_BINARY, "", true, ""},
      {"number", REG_DWORD, std::string("\x01\0\0\0", 4), false, ""},
      {"binary", REG_BINARY, "xyz", false, ""},
      {"multi-string", REG_MULTI_SZ, std::string("a\0b\0\0", 5), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDefault(c.type, c.data);
    const std::optional<text::Text> value = platform::ReadDefaultString(key_.get());
    ASSERT_EQ(value.has_value(), c.readable);
    if (value) {
      EXPECT_EQ(value->view(), c.text);
    }
  }
}

TEST_F(RegistryValues, MissingDefaultValueReadsAsEmpty) {
  const std::optional<text::Text> value = platform::ReadDefaultString(key_.get());
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->view(), "");
}

TEST_F(RegistryValues, OpensSubkeysRelativeToTheirParentAndNothingMissing) {
  {
    platform::RegistryKey child;
    ASSERT_EQ(RegCreateKeyExA(key_.get(), "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.put(), nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(child.get(), "", 0, REG_SZ, reinterpret_cast<const BYTE*>("found"), 6);
  }

  platform::RegistryKey parent = platform::OpenKeyReadOnly(HKEY_CURRENT_USER, kTestKey);
  ASSERT_TRUE(parent);
  platform::RegistryKey opened = platform::OpenKeyReadOnly(parent.get(), "Child");
  ASSERT_TRUE(opened);
  EXPECT_EQ(platform::ReadDefaultString(opened.get()).value_or("<failed>").view(), "found");
  EXPECT_FALSE(platform::OpenKeyReadOnly(parent.get(), "Missing"));
}

}  // namespace

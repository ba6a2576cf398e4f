// The home folder on Windows comes from USERPROFILE as UTF-16: a user's name may hold letters no
// ANSI code page has.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/files.hpp"

namespace kestrune::platform {
namespace {

class ScopedWideEnv {
 public:
  ScopedWideEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t previous[32768];
    const DWORD length = GetEnvironmentVariableW(name, previous, 32768);
    had_ = length > 0 && length < 32768;
    if (had_) previous_.assign(previous, length);
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedWideEnv() { SetEnvironmentVariableW(name_, had_ ? previous_.c_str() : nullptr); }
  ScopedWideEnv(const ScopedWideEnv&) = delete;
  ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring previous_;
};

TEST(HomeFolder, ANameBeyondTheCodePageReachesTheTypedPathWhole) {
  // "Jürgen Øster 山田" (Latin, Nordic and CJK letters, and a blank)
  const ScopedWideEnv profile(L"USERPROFILE", L"C:\\Users\\J\u00fcrgen \u00d8ster \u5c71\u7530");
  const std::string home = "C:\\Users\\J\xc3\xbcrgen \xc3\x98ster \xe5\xb1\xb1\xe7\x94\xb0";
  EXPECT_EQ(HomeDirectory(), home);
  EXPECT_EQ(ExpandUserPath("~\\Musik\\Album"), home + "\\Musik\\Album");
  EXPECT_EQ(ExpandUserPath("~"), home);
}

}  // namespace
}  // namespace kestrune::platform

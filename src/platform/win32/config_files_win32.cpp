#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/config_files.hpp"
#include "platform/files.hpp"
#include "platform/win32/win_text.hpp"

namespace kestrune::platform {

using win32::Narrow;
using win32::EnvironmentVariable;
using win32::Widen;

namespace {

std::string SystemReason(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : Narrow(message);
}

}  // namespace

std::string ConfigFolder() {
  // Wine sets APPDATA to its own profile whatever the caller says; this one it passes on.
  if (const std::string own = EnvironmentVariable(L"KESTRUNE_CONFIG_DIR"); !own.empty()) return own;
  const std::string appData = EnvironmentVariable(L"APPDATA");
  if (appData.empty()) return "";
  return JoinPath(appData, "Kestrune");
}

SmallFileRead ReadSmallFile(const std::string& path, uint64_t maxBytes) {
  SmallFileRead read;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so that it can be refused, not followed.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return read;
    read.status = SmallFileRead::Status::Refused;
    read.reason = "cannot be opened: " + SystemReason(error);
    return read;
  }
  read.status = SmallFileRead::Status::Refused;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    read.reason = "is not a regular file";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    read.reason = "is a symbolic link";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    read.reason = "is not a regular file";
  } else if ((uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow) > maxBytes) {
    read.reason = "is larger than " + std::to_string(maxBytes) + " bytes";
  } else {
    std::vector<char> buffer(static_cast<size_t>(maxBytes) + 1);
    size_t total = 0;
    bool failed = false;
    while (total < buffer.size()) {
      DWORD got = 0;
      if (!ReadFile(file, buffer.data() + total, static_cast<DWORD>(buffer.size() - total), &got, nullptr)) {
        failed = true;
        read.reason = "cannot be read: " + SystemReason(GetLastError());
        break;
      }
      if (got == 0) break;
      total += got;
    }
    if (!failed && total > maxBytes) {
      read.reason = "is larger than " + std::to_string(maxBytes) + " bytes";
    } else if (!failed) {
      read.status = SmallFileRead::Status::Read;
      read.text.assign(buffer.data(), total);
    }
  }
  CloseHandle(file);
  return read;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string& reason) {
  std::random_device random;
  const std::string temporary =
      path + "." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(random()) + ".tmp";
  const std::wstring wideTemporary = Widen(temporary);
  HANDLE file = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = "cannot create " + temporary + ": " + SystemReason(GetLastError());
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(file, text.data() + done, chunk, &written, nullptr) || written == 0) {
      reason = "cannot write " + temporary + ": " + SystemReason(GetLastError());
      ok = false;
    }
    done += written;
  }
  if (ok && !FlushFileBuffers(file)) {
    reason = "cannot sync " + temporary + ": " + SystemReason(GetLastError());
    ok = false;
  }
  if (!CloseHandle(file) && ok) {
    reason = "cannot close " + temporary + ": " + SystemReason(GetLastError());
    ok = false;
  }
  if (ok && !MoveFileExW(wideTemporary.c_str(), Widen(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    reason = "cannot rename " + temporary + " to " + path + ": " + SystemReason(GetLastError());
    ok = false;
  }
  if (!ok) DeleteFileW(wideTemporary.c_str());
  return ok;
}

}  // namespace kestrune::platform

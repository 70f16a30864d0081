/*
 * Adapts the ini-file and run-log functions to the WindowServices interface and keeps their
 * std::exception errors away from the windows. Reads turn such an error into the caller's fallback
 * or an empty optional; writes turn it into false plus a run-log line. The object holds no data:
 * the settings path is taken from GlobalVars() at the time of the call.
 */
#include "library/LibraryWindowServices.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "common/Logs.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"

namespace lis {
namespace {

// No value of a settings file holds a line break, so this stands for "absent".
constexpr const char* kAbsent = "\n";

class SettingsWindowServices : public WindowServices {
 public:
  std::string AppPath() const override { return GlobalVars().AppPath; }

  std::string ReadSetting(const std::string& section, const std::string& key,
                          const std::string& fallback) const override {
    try {
      return ReadIniValue(GlobalVars().IniFileName, section, key, fallback);
    } catch (const std::exception&) {
      return fallback;
    }
  }

  void WriteSetting(const std::string& section, const std::string& key,
                    const std::string& value) override {
    // The result is dropped because this call returns nothing; a failure is passed to the run log
    // by WriteIniFile.
    WriteIniFile(GlobalVars().IniFileName, section, key, value);
  }

  std::optional<std::string> ReadIniFile(const std::string& file, const std::string& section,
                                         const std::string& key) const override {
    try {
      std::string value = ReadIniValue(file, section, key, kAbsent);
      if (value == kAbsent) return std::nullopt;
      return value;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  bool WriteIniFile(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) override {
    try {
      const std::filesystem::path folder = std::filesystem::path(file).parent_path();
      std::error_code ignored;
      // With an error code this does not throw on failure; the write is tried anyway and decides
      // the result.
      if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
      WriteIniValue(file, section, key, kIniKindText, Variant(value));
      return true;
    } catch (const std::exception& error) {
      AppendRunLog(error.what());
      return false;
    }
  }

  void AppendRunLog(const std::string& line) override {
    try {
      // The qualifier picks the free function; without it this member would call itself.
      lis::AppendRunLog(line);
    } catch (...) {
      // A log line that cannot be written is lost; the window goes on.
    }
  }
};

}  // namespace

WindowServices& LibraryWindowServices() {
  static SettingsWindowServices services;
  return services;
}

}  // namespace lis

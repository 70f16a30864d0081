#pragma once
// A demo working folder with a fresh database, the engine's work state, the
// library context started on it for node DEMO with dialogs that record what they show,
// and the clock fixed at 2024-03-05 09:00:00.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/LibraryContext.h"
#include "platform/Dialogs.h"
#include "startup/DataModule.h"
#include "tests/support/FixedClock.h"
#include "tests/support/TempFolder.h"

namespace lis::test {

// Records every message box and window; questions get `answer`, windows end
// with Cancel.
class RecordingDialogs : public Dialogs {
 public:
  struct Shown {
    std::string caption;
    std::string text;
  };
  explicit RecordingDialogs(std::vector<Shown>& shown, int answer)
      : shown_(shown), answer_(answer) {}
  int ShowMessage(const MessageBoxRequest& request) override {
    shown_.push_back({request.caption, request.text});
    return request.buttons == MessageButtons::Ok ? kButtonOk : answer_;
  }
  int ShowModalWindow(ModalWindowLogic& window) override {
    shown_.push_back({window.Caption(), "(window)"});
    return kButtonCancel;
  }

 private:
  std::vector<Shown>& shown_;
  int answer_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts (again) the library context on the working folder's database, after
  // `sql` has run on it (plain SQLite, for what the T-SQL layer does not do).
  void StartDataModule(const std::string& sqliteSql = "");
  // Runs `sql` on the library's connection.
  void Exec(const std::string& sql);
  // Rows of `sql` on the library's connection, columns joined by "|", NULL as "NULL".
  std::vector<std::string> Rows(const std::string& sql);
  std::string One(const std::string& sql);
  // Runs plain SQLite on the database file (triggers and the like).
  void Sqlite(const std::string& sql) const;

  // Dispenses one barcode as the export does (quoted).
  std::int32_t Dispense(const std::string& serialNo);
  // Where the items of `serialNo` went: "ItemNo>EquipNo:sampleno" ordered by item and target.
  std::vector<std::string> Placement(const std::string& serialNo);
  // A signed-in request with its items, not received, not dispensed.
  void AddRequest(const std::string& serialNo, const std::vector<int>& items, int sickType = 2,
                  const std::string& inceptTime = "2024-03-05 08:00:00.000", int testType = 1,
                  int sampleType = 1, int samplingGroup = 1);
  // Messages and windows shown, "[caption] text", in order.
  std::vector<std::string> Shown() const;
  std::string RunLog() const;
  std::string FileText(const std::string& path) const;
  void SetIni(const std::string& section, const std::string& key, const std::string& value);

  // The fixed clock; tests move it with clock_->Set.
  std::optional<testing::FixedClock> clock_;
  std::optional<testing::TempFolder> folder_;
  std::filesystem::path dir_;  // folder_'s path
  std::string dbPath_;
  std::unique_ptr<LibraryContext> lib_;
  TdmMain* dm_ = nullptr;  // the data module of lib_
  std::vector<RecordingDialogs::Shown> shown_;
  int answer_ = kButtonYes;
};

inline constexpr const char* kFixedNow = "2024-03-05 09:00:00";

}  // namespace lis::test

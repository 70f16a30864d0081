// lisdispense-ui.dll as a host meets it: lisdispense.dll loaded with
// LoadLibrary and started through its exports on the demo database; with
// "UserInterface" asking for a screen it loads the Qt module from its own
// folder (the build's library folder, with the Qt DLLs and plugins beside
// it) and shows Qt message boxes, which the test answers. The test program
// links the same Qt DLLs, so it sees the application object the module made.
// Qt runs on its offscreen platform (QT_QPA_PLATFORM, which wine also takes
// from WINEQT_QPA_PLATFORM) with the fonts of LISD_CJK_FONT_DIR
// (QT_QPA_FONTDIR), which has Chinese glyphs.

#include <gtest/gtest.h>
#include <windows.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/DemoDatabase.h"
#include "platform/Gbk.h"
#include "platform/Variant.h"
#include "platform/WideText.h"
#include "startup/SettingsFile.h"
#include "startup/SettingsState.h"
#include "tests/support/Exports.h"
#include "tests/support/ModalStaff.h"
#include "tests/windows/WinTestSupport.h"

namespace lis {
namespace {

namespace fs = std::filesystem;
using wintest::ChineseFolder;
using wintest::SetHostEnv;

constexpr const char* kNotLoaded = "界面模块无法加载";
// Demo specimen 1012 is configured nowhere: its dispense shows one message
// box ("操作信息", OK) and returns -1.
constexpr const char* kNowhere = "1012";
constexpr const char* kNowhereText = "分发项目，本科室不能分发!";

fs::path ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// The build's library folder: lisdispense.dll, lisdispense-ui.dll, Qt.
fs::path LibraryFolder() { return ExeFolder().parent_path().parent_path() / "library"; }

// The names the PE file `module` (loaded) exports.
std::vector<std::string> ExportedNames(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::vector<std::string> names;
  if (dir.VirtualAddress == 0) return names;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* nameRvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
  return names;
}

using testing::Press;
using testing::PressBox;
using testing::SaveAs;
using testing::Staff;
using testing::Step;

class UiDll : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostEnv("QT_QPA_PLATFORM", "offscreen");
    SetHostEnv("QT_QPA_FONTDIR", LISD_CJK_FONT_DIR);
    host::InitDemoFolder(dir.path(), "");
    SetHostEnv("LISDISPENSE_APP_PATH", dir.path());
    SetHostEnv("LISDISPENSE_NODE_NAME", "DEMO");
    SetHostEnv("LISDISPENSE_SYSTEM_DIR", dir.path());
  }
  void TearDown() override {
    Stop();
    for (const char* name :
         {"LISDISPENSE_APP_PATH", "LISDISPENSE_NODE_NAME", "LISDISPENSE_SYSTEM_DIR"})
      SetHostEnv(name, "");
  }

  // Loads lisdispense.dll from `folder` and starts it with "UserInterface" =
  // `choice` and boxes answered by hand (AutoConfirm off). True when started.
  bool Start(const fs::path& folder, const std::string& choice) {
    const std::string ini = dir / "Nurse.ini";
    WriteIniValue(ini, kIniSectionLocalConfig, "UserInterface", kIniKindText, Variant(choice));
    WriteIniValue(ini, kIniSectionLocalConfig, "AutoConfirm", kIniKindText, Variant("0"));
    module_ = LoadLibraryW((folder / L"lisdispense.dll").c_str());
    if (!module_) return false;
    return Export<testing::InitFn>("DoInitializeDLL")(0) == 1;
  }
  void Stop() {
    if (!module_) return;
    Export<testing::DestroyFn>("DoDestroyDLL")();
    FreeLibrary(module_);
    module_ = nullptr;
  }
  template <typename Fn>
  Fn Export(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  int Dispense(const char* serial) const {
    return Export<testing::SerialFn>("SampleDispense")(serial);
  }
  int Cancel(const char* serial) const {
    return Export<testing::CancelFn>("SampleDispenseCancel")(serial);
  }
  int Modify() const { return Export<testing::ModifyFn>("SampleDispenseModify")(); }

  // The lines of the library's logs that contain `part`.
  int LogLinesWith(const std::string& part) const {
    int count = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(wintest::Wide(dir / "LogFile"), ec)) {
      const std::string text = GbkToUtf8(wintest::ReadFileBytes(Narrow(e.path().wstring())));
      for (std::size_t at = text.find(part); at != std::string::npos;
           at = text.find(part, at + part.size()))
        ++count;
    }
    return count;
  }
  std::string One(const std::string& sql) const {
    const auto rows = host::QueryRows(dir / host::kDemoDatabaseFile, sql);
    return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
  }
  // Saves `picture` into the test program's folder, for a person to look at.
  static void Keep(const QImage& picture, const char* name) {
    ASSERT_TRUE(picture.save(QString::fromStdWString((ExeFolder() / name).wstring()), "PNG"))
        << name;
  }

  ChineseFolder dir;
  HMODULE module_ = nullptr;
};

TEST(UiModuleFile, ExportsTheEntryAlone) {
  const HMODULE module = LoadLibraryExW((LibraryFolder() / L"lisdispense-ui.dll").c_str(), nullptr,
                                        LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(ExportedNames(module), std::vector<std::string>{"lisd_ui_make_dialogs"});
  EXPECT_NE(GetProcAddress(module, "lisd_ui_make_dialogs"), nullptr);
}

// legend: choice, Qt box shown (else answered without a screen and logged),
// run-log line about the setting
struct ChoiceCase {
  const char* choice;
  bool qtBox;
  const char* settingLine;  // nullptr: none
};

const ChoiceCase kChoices[] = {
    {"qt", true, nullptr},
    {"auto", true, nullptr},  // QT_QPA_PLATFORM names a platform: a screen is there
    {"none", false, nullptr},
    {"sometimes", true, "未知的界面设置 \"sometimes\""},
};

// Each choice in turn in one process, the library loaded and freed each time
// (as a host that restarts it does); Qt, once started, stays.
TEST_F(UiDll, EachChoiceGivesQtBoxesOrNone) {
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(c.choice);
    const int loggedBefore = LogLinesWith(kNowhereText);
    ASSERT_TRUE(Start(LibraryFolder(), c.choice));
    std::string text;
    QImage picture;
    std::optional<Staff> staff;
    if (c.qtBox) {
      ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
      staff.emplace(std::vector<Step>{{"操作信息", [&](QWidget* w) {
                                         auto* box = qobject_cast<QMessageBox*>(w);
                                         ASSERT_NE(box, nullptr);
                                         text = box->text().toStdString();
                                         EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
                                         picture = box->grab().toImage();
                                         PressBox(box, QMessageBox::Ok, QMessageBox::Ok);
                                       }}});
    }
    EXPECT_EQ(Dispense(kNowhere), -1);
    if (c.qtBox) {
      EXPECT_TRUE(staff->Done()) << staff->seen.toStdString();
      EXPECT_NE(text.find(kNowhereText), std::string::npos) << text;
      EXPECT_EQ(LogLinesWith(kNowhereText), loggedBefore) << "shown, not logged";
      Keep(picture, "ui-message-box.png");
    } else {
      EXPECT_EQ(LogLinesWith(kNowhereText), loggedBefore + 1) << "logged as without a screen";
    }
    EXPECT_EQ(LogLinesWith(kNotLoaded), 0);
    if (c.settingLine) {
      EXPECT_EQ(LogLinesWith(c.settingLine), 1);
    }
    Stop();
  }
}

// legend: what staff do in the cancel dialog and the question after it, the
// result of SampleDispenseCancel, whether the dispense is gone
struct CancelCase {
  const char* name;
  bool ok;                            // "确定(&O)", else "取消(&C)"
  QMessageBox::StandardButton reply;  // to the question after OK
  int result;
  bool cancelled;
};

const CancelCase kCancels[] = {
    {"cancel button", false, QMessageBox::NoButton, 2, false},
    {"OK, then No", true, QMessageBox::No, 2, false},
    {"OK, then Yes", true, QMessageBox::Yes, 0, true},  // last: it undoes the dispense
};

// The cancel dialog as drawn by the module over the demo data, through
// SampleDispenseCancel: what staff answer decides, and the dialog shows the
// specimen in Chinese (its picture is kept for a person to look at).
TEST_F(UiDll, TheCancelDialogDecidesTheCancel) {
  ASSERT_TRUE(Start(LibraryFolder(), "none"));
  ASSERT_EQ(Dispense("1001"), 0);
  Stop();
  const std::string results = "select count(*) from DispenseItemResult where SerialNo='1001'";
  const std::string dispensed = One(results);
  ASSERT_NE(dispensed, "0");

  ASSERT_TRUE(Start(LibraryFolder(), "qt"));
  for (const CancelCase& c : kCancels) {
    SCOPED_TRACE(c.name);
    QImage picture;
    std::vector<Step> steps{{"分发取消", [&](QWidget* w) {
                               picture = w->grab().toImage();
                               Press(w, c.ok ? "确定(&O)" : "取消(&C)");
                             }}};
    if (c.ok)
      steps.push_back({"选择信息", [&](QWidget* w) { PressBox(w, c.reply, QMessageBox::No); }});
    Staff staff(std::move(steps));
    EXPECT_EQ(Cancel("1001"), c.result);
    EXPECT_TRUE(staff.Done()) << staff.seen.toStdString();
    EXPECT_EQ(One(results), c.cancelled ? "0" : dispensed);
    EXPECT_EQ(One("select DispenseFlag from NRequestForm where SerialNo='1001'"),
              c.cancelled ? "3" : "1");
    if (!c.ok) Keep(picture, "ui-dispense-cancel.png");
  }
}

// Ready once shown for `ticks` of Staff's ticks (10 ms each): laid out and
// drawn, for a picture.
std::function<bool(QWidget*)> ShownFor(int ticks) {
  return [left = ticks](QWidget*) mutable { return --left <= 0; };
}

void TriggerLater(QWidget* window, const char* action) {
  auto* found = window->findChild<QAction*>(QString::fromLatin1(action));
  ASSERT_NE(found, nullptr) << action;
  QMetaObject::invokeMethod(found, &QAction::trigger, Qt::QueuedConnection);
}

// The result window through SampleDispenseModify over the demo's dispensed
// samples: a refresh lists them, 打印 opens the preview, which saves the list
// as a PDF into the Chinese-named working folder; both pictures are kept.
TEST_F(UiDll, TheResultWindowListsAndPrintsTheDispensedSamples) {
  ASSERT_TRUE(Start(LibraryFolder(), "none"));
  for (const char* serial : {"1001", "1004"}) ASSERT_EQ(Dispense(serial), 0) << serial;
  Stop();
  ASSERT_TRUE(Start(LibraryFolder(), "qt"));
  std::vector<std::string> listed;
  QImage window, preview;
  QString folder;
  Staff staff({{"样本分发查询",
                [&](QWidget* w) {
                  auto* samples = w->findChild<QTableView*>(QStringLiteral("dbgSample"));
                  auto* refresh = w->findChild<QToolButton*>(QStringLiteral("btnRefresh"));
                  auto* print = w->findChild<QToolButton*>(QStringLiteral("btnPrint"));
                  ASSERT_TRUE(samples && refresh && print);
                  refresh->click();
                  listed = testing::ColumnTexts(*samples, "条码号");
                  samples->selectRow(0);
                  window = w->grab().toImage();
                  testing::Click(print);
                },
                ShownFor(20)},
               {"打印预览",
                [&](QWidget* w) {
                  preview = w->grab().toImage();
                  TriggerLater(w, "actSavePdf");
                },
                ShownFor(20)},
               {"另存为PDF",
                [&](QWidget* w) {
                  auto* dialog = qobject_cast<QFileDialog*>(w);
                  ASSERT_NE(dialog, nullptr);
                  folder = dialog->directory().absolutePath();
                  SaveAs(dialog, QStringLiteral("样本清单"));
                }},
               {"打印预览", [&](QWidget* w) { TriggerLater(w, "actClose"); }},
               {"样本分发查询", [&](QWidget* w) { Press(w, QStringLiteral("关闭")); }}});
  EXPECT_EQ(Modify(), -1) << "whatever the window did";
  ASSERT_TRUE(staff.Done()) << staff.seen.toStdString();
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"1001", "1004"}));
  EXPECT_EQ(QDir(folder), QDir(QString::fromStdWString(wintest::Wide(dir.path()).wstring())));
  const std::string pdf = wintest::ReadFileBytes(dir / "样本清单.pdf");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  Keep(window, "ui-dispense-result-query.png");
  Keep(preview, "ui-print-preview.png");
}

// Demo specimen 1006 leaves 血沉 unplaced: answered Yes, the run opens the
// manual dispense window, where staff place it; the window closes by itself
// and the request ends fully dispensed. Its picture shows the full target
// list.
TEST_F(UiDll, TheManualDispenseWindowPlacesWhatTheRunLeft) {
  ASSERT_TRUE(Start(LibraryFolder(), "qt"));
  QImage picture;
  bool closedByItself = false;
  Staff staff({{"选择信息", [](QWidget* w) { PressBox(w, QMessageBox::Yes, QMessageBox::Yes); }},
               {"手工分发项目",
                [&](QWidget* w) {
                  auto* all = w->findChild<QAbstractButton*>(QStringLiteral("cbEquipItem"));
                  ASSERT_NE(all, nullptr);
                  if (all->isChecked()) all->click();
                  QApplication::processEvents();
                  picture = w->grab().toImage();
                  closedByItself = testing::PlaceEveryItem(w);
                },
                ShownFor(20)}});
  EXPECT_EQ(Dispense("1006"), 0);
  ASSERT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_TRUE(closedByItself);
  EXPECT_EQ(One("select DispenseFlag from NRequestForm where SerialNo='1006'"), "1");
  Keep(picture, "ui-hand-dispense.png");
}

// A reception PC without the module file: "qt" starts all the same, with one
// run-log line naming the file, and every box and window ends as without a
// screen (Cancel: nothing cancelled).
TEST_F(UiDll, AMissingModuleStartsWithoutAScreen) {
  const fs::path alone = wintest::Wide(dir / "程序");
  fs::create_directories(alone);
  fs::copy_file(LibraryFolder() / L"lisdispense.dll", alone / L"lisdispense.dll");
  const QCoreApplication* earlier = QCoreApplication::instance();  // another test's
  ASSERT_TRUE(Start(alone, "qt"));
  EXPECT_EQ(LogLinesWith(kNotLoaded), 1);
  EXPECT_EQ(LogLinesWith("lisdispense-ui.dll"), 1) << "the line names the file";
  EXPECT_EQ(QCoreApplication::instance(), earlier) << "Qt was not started";

  EXPECT_EQ(Dispense("1001"), 0);
  const std::string results = "select count(*) from DispenseItemResult where SerialNo='1001'";
  const std::string before = One(results);
  ASSERT_NE(before, "0");
  EXPECT_EQ(Cancel("1001"), 2) << "nobody confirmed";
  EXPECT_EQ(One(results), before);
  EXPECT_EQ(One("select DispenseFlag from NRequestForm where SerialNo='1001'"), "1");
  EXPECT_EQ(Dispense(kNowhere), -1);
  EXPECT_EQ(LogLinesWith(kNowhereText), 1) << "the box went to the run log";
}

// A host window of the system's own, active on the host's thread: on Qt's
// windows platform the box it opens is owned by that window (so it stays in
// front of it), stands over it and disables it until it closes. Needs a
// display: under wine an X server (scripts/test-windows.sh starts one).
TEST_F(UiDll, TheHostsWindowOwnsTheBoxOnTheWindowsPlatform) {
  if (QCoreApplication::instance() &&
      QGuiApplication::platformName() != QStringLiteral("windows")) {
    GTEST_SKIP() << "Qt runs on another platform in this process already";
  }
  SetHostEnv("QT_QPA_PLATFORM", "windows");
  WNDCLASSW type{};
  type.lpfnWndProc = DefWindowProcW;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"LisdTestHost";
  RegisterClassW(&type);
  const HWND host = CreateWindowExW(0, type.lpszClassName, L"host", WS_OVERLAPPEDWINDOW, 200, 150,
                                    900, 640, nullptr, nullptr, type.hInstance, nullptr);
  if (!host) GTEST_SKIP() << "no windows here (wine without an X display): " << GetLastError();
  ShowWindow(host, SW_SHOW);
  SetActiveWindow(host);
  ASSERT_EQ(GetActiveWindow(), host);

  ASSERT_TRUE(Start(LibraryFolder(), "qt"));
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("windows"));
  const auto owner = [](QWidget* w) {
    return GetWindow(reinterpret_cast<HWND>(w->winId()), GW_OWNER);
  };
  HWND seenOwner = nullptr;
  RECT frame{};
  bool hostEnabled = true;
  Staff staff({{"操作信息",
                [&](QWidget* w) {
                  seenOwner = owner(w);
                  GetWindowRect(reinterpret_cast<HWND>(w->winId()), &frame);
                  hostEnabled = IsWindowEnabled(host);
                  PressBox(w, QMessageBox::Ok, QMessageBox::Ok);
                },
                [&](QWidget* w) { return owner(w) != nullptr; }}});
  EXPECT_EQ(Dispense(kNowhere), -1);
  ASSERT_TRUE(staff.Done()) << staff.seen.toStdString();
  EXPECT_EQ(seenOwner, host);
  EXPECT_FALSE(hostEnabled) << "the host took input under a modal box";
  EXPECT_TRUE(IsWindowEnabled(host)) << "and takes it again after";
  EXPECT_EQ(GetActiveWindow(), host);
  RECT hostFrame{};
  GetWindowRect(host, &hostFrame);
  const auto centre = [](const RECT& r) {
    return std::pair<long, long>((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // Centred on the host, give or take the box's title bar and border.
  EXPECT_NEAR(centre(frame).first, centre(hostFrame).first, 40);
  EXPECT_NEAR(centre(frame).second, centre(hostFrame).second, 40);
  Stop();
  DestroyWindow(host);
}

}  // namespace
}  // namespace lis

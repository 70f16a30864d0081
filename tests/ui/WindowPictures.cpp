// Renders the library's windows over a demo working folder to PNG files, for
// the README: the folder is one that `lisdispense-host demo` has walked
// through (signed in and dispensed), the windows are drawn by the Qt module's
// code under whatever Qt platform the caller chose (offscreen in the script).
//
//   lisd_window_pictures DEMO_FOLDER OUTPUT_FOLDER

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/DispenseCancelDialog.h"
#include "engine/DispenseResultQuery.h"
#include "engine/DispenseRun.h"
#include "engine/HandDispenseDialog.h"
#include "engine/SerialNoOrderDialog.h"
#include "engine/SetEquipSampleNoDialog.h"
#include "engine/SetSampleNoDialog.h"
#include "engine/WorkState.h"
#include "library/LibraryContext.h"
#include "library/LibraryWindowServices.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "ui/ViewWindows.h"

namespace {

namespace fs = std::filesystem;

// Shows `window` as it opens for staff, runs `act` on it (what staff do
// before the picture), waits until it is drawn and writes what it shows to
// `file`.
bool Render(lis::ModalWindowLogic& logic, const fs::path& file,
            const std::function<void(QDialog&)>& act = {}) {
  std::unique_ptr<QDialog> window = lis::ui::MakeViewWindow(logic, lis::LibraryWindowServices());
  if (!window) return false;
  window->show();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  if (act) {
    act(*window);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
  }
  const bool saved = window->grab().save(QString::fromStdString(file.string()), "PNG");
  window->hide();
  std::printf("%s %s\n", saved ? "wrote" : "could not write", file.string().c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DEMO_FOLDER OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path demo = fs::absolute(argv[1]);
  const fs::path out = fs::absolute(argv[2]);
  fs::create_directories(out);
  setenv("LISDISPENSE_APP_PATH", demo.c_str(), 1);
  setenv("LISDISPENSE_NODE_NAME", "DEMO", 1);
  setenv("LISDISPENSE_SYSTEM_DIR", demo.c_str(), 1);
  QApplication app(argc, argv);

  lis::LibraryOptions options;
  // The windows are drawn here; questions they might ask are not wanted.
  options.dialogs = std::make_unique<lis::NonInteractiveDialogs>(nullptr, false);
  std::unique_ptr<lis::LibraryContext> context;
  if (lis::LibraryContext::Start(std::move(options), &context) != lis::StartStatus::Started) {
    std::fprintf(stderr, "the library did not start on %s\n", demo.c_str());
    return 1;
  }
  bool ok = true;
  try {
    // 2005: two instruments, one of them with two items under one number.
    lis::TfrmDispenseCancel cancel("2005");
    ok &= Render(cancel, out / "dispense-cancel.png");
    lis::Tfrmsetsampleno sampleNo("2005", 101, "生化分析仪A", 1,
                                  lis::DateTime::Now().DateTimeText());
    ok &= Render(sampleNo, out / "set-sample-no.png");
    lis::TfrmSerialNoOrder order("2005", "12");
    ok &= Render(order, out / "serial-no-order.png");
    lis::TfrmSetEquipSampleNo positions(lis::SetEquipSampleNoListSql("'2005','2007','2008'"));
    ok &= Render(positions, out / "set-equip-sample-no.png");
    // The adjustment mode, as the result window opens it for one barcode.
    lis::TfrmHandDispenseItem hand(true, "'2005'");
    ok &= Render(hand, out / "hand-dispense.png");
    // The day's dispensed samples, as a refresh with the opening filter lists them.
    lis::TfrmDispenseResultQuery results;
    ok &= Render(results, out / "dispense-result-query.png", [&](QDialog& window) {
      if (auto* refresh = window.findChild<QToolButton*>(QStringLiteral("btnRefresh")))
        refresh->click();
      // The print preview of that list, opened with "打印" as staff open it.
      bool previewSeen = false;
      QTimer::singleShot(500, [&] {
        auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!preview) return;
        previewSeen = true;
        const fs::path file = out / "print-preview.png";
        const bool saved = preview->grab().save(QString::fromStdString(file.string()), "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", file.string().c_str());
        ok &= saved;
        preview->reject();
      });
      // Whatever is still open after ten seconds is closed: the program never hangs.
      QTimer::singleShot(10000, [] {
        if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
      });
      if (auto* print = window.findChild<QToolButton*>(QStringLiteral("btnPrint"))) print->click();
      if (!previewSeen) {
        std::fprintf(stderr, "the print preview did not open\n");
        ok = false;
      }
    });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    ok = false;
  }
  context.reset();
  return ok ? 0 : 1;
}

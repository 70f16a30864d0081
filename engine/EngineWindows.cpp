/*
 * Ties six window kinds to the engine's own dialog classes on the window route, so that code can
 * open a window by kind without knowing its class. Each factory builds its object from the fields
 * of the WindowRequest that its constructor needs, so whoever opens a window must fill those
 * fields first. Installing and removing cover the same kinds.
 */
#include "engine/EngineWindows.h"

#include <memory>

#include "engine/DispenseCancelDialog.h"
#include "engine/DispenseResultQuery.h"
#include "engine/HandDispenseDialog.h"
#include "engine/SerialNoOrderDialog.h"
#include "engine/SetEquipSampleNoDialog.h"
#include "engine/SetSampleNoDialog.h"
#include "platform/Dialogs.h"

namespace lis {

void InstallEngineWindows() {
  InstallWindowFactory(WindowKind::DispenseCancel, [](const WindowRequest& request) {
    return std::make_unique<TfrmDispenseCancel>(request.serialNo);
  });
  InstallWindowFactory(WindowKind::HandDispense, [](const WindowRequest& request) {
    return std::make_unique<TfrmHandDispenseItem>(request.adjustMode, request.barcodes);
  });
  InstallWindowFactory(WindowKind::SetEquipSampleNo, [](const WindowRequest& request) {
    return std::make_unique<TfrmSetEquipSampleNo>(request.listSql);
  });
  InstallWindowFactory(WindowKind::SetSampleNo, [](const WindowRequest& request) {
    return std::make_unique<Tfrmsetsampleno>(request.serialNo, request.itemNo, request.equipName,
                                             request.equipNo, request.dispenseTime);
  });
  // The last argument is a pointer to the caller's string. Renumber of the manual dispense window
  // passes a local one and reads the answer from it after the window.
  InstallWindowFactory(WindowKind::SerialNoOrder, [](const WindowRequest& request) {
    return std::make_unique<TfrmSerialNoOrder>(request.serialNo, request.serialNoOrder,
                                               request.serialNoOrderOut);
  });
  InstallWindowFactory(WindowKind::DispenseResultQuery, [](const WindowRequest&) {
    return std::make_unique<TfrmDispenseResultQuery>();
  });
}

void RemoveEngineWindows() {
  // An empty factory replaces the installed one. A kind added above must be added here too.
  for (WindowKind kind :
       {WindowKind::DispenseCancel, WindowKind::HandDispense, WindowKind::SetEquipSampleNo,
        WindowKind::SetSampleNo, WindowKind::SerialNoOrder, WindowKind::DispenseResultQuery})
    InstallWindowFactory(kind, {});
}

}  // namespace lis

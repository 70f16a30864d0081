#pragma once
// The demo library with windows on an offscreen screen: the Qt module chosen
// ("UserInterface" qt), questions not confirmed by themselves ("AutoConfirm"
// 0), the LIS service started. What a test needs in the database before the
// windows are switched on (a dispense that must not open any) goes into
// BeforeScreen.

#include "tests/e2e/DemoFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/ModalStaff.h"

namespace lis::test {

class DemoScreen : public DemoLibrary {
 protected:
  void SetUp() override {
    DemoLibrary::SetUp();
    testing::SetEnvironment("QT_QPA_PLATFORM", "offscreen");
    testing::EnsureApplication();
    StartService();
    BeforeScreen();
    SetIni("LocalConfig", "UserInterface", "qt");
    SetIni("LocalConfig", "AutoConfirm", "0");
  }
  virtual void BeforeScreen() {}
};

}  // namespace lis::test

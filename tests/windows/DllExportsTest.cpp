// lisdispense.dll as a Windows host loads it: LoadLibrary from the host's
// folder, the six exports resolved by ordinal, __stdcall calls, a demo
// working folder with a Chinese name.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "host/DemoDatabase.h"
#include "platform/Gbk.h"
#include "platform/WideText.h"
#include "tests/support/Exports.h"
#include "tests/windows/WinTestSupport.h"

namespace lis {
namespace {

using wintest::ChineseFolder;
using wintest::SetHostEnv;

using testing::DestroyFn;
using testing::InitFn;
using testing::ModifyFn;
using testing::SerialFn;
using testing::SignFn;

// One export under both of its keys, so a test can look it up by ordinal and by name and compare
// the addresses.
struct Export {
  WORD ordinal;
  const char* name;
};
// The ordinals run from 1 to 6 without a gap, which the checks on ordinal 7 and on the export
// directory rely on. The DemoDll tests repeat these numbers as literals, so a renumbering must
// reach them too.
constexpr Export kExports[] = {{1, "DoDestroyDLL"},         {2, "SampleDispenseModify"},
                               {3, "SampleDispenseCancel"}, {4, "SampleSign"},
                               {5, "SampleDispense"},       {6, "DoInitializeDLL"}};

// The module beside the test program, as a host finds it beside itself.
class Dll {
 public:
  // A bare file name lets the Windows search order find the DLL in the program's own folder. A
  // failed load leaves module_ null, so tests assert get() before they resolve anything.
  Dll() : module_(LoadLibraryW(L"lisdispense.dll")) {}
  // A copy would release the same module reference twice.
  Dll(const Dll&) = delete;
  Dll& operator=(const Dll&) = delete;
  ~Dll() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  template <typename Fn>
  Fn ByOrdinal(WORD ordinal) const {
    // The ordinal travels in the low word of the name pointer. Nothing checks Fn against the real
    // export: a wrong signature or calling convention would corrupt the call. Pointers obtained
    // here are valid only while the module stays loaded.
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal))));
  }

 private:
  HMODULE module_;
};

TEST(DllExports, SixUndecoratedExportsAtTheirOrdinals) {
  const Dll dll;
  ASSERT_NE(dll.get(), nullptr) << GetLastError();
  for (const Export& e : kExports) {
    const FARPROC byOrdinal = GetProcAddress(dll.get(), MAKEINTRESOURCEA(e.ordinal));
    EXPECT_NE(byOrdinal, nullptr) << e.name;
    EXPECT_EQ(byOrdinal, GetProcAddress(dll.get(), e.name)) << e.name;
  }
  EXPECT_EQ(GetProcAddress(dll.get(), MAKEINTRESOURCEA(7)), nullptr);
  // A decorated __stdcall name ends in the byte count of its arguments: one 4-byte argument gives
  // @4, four give @16.
  for (const char* decorated : {"DoInitializeDLL@4", "_DoInitializeDLL@4", "SampleSign@16"})
    EXPECT_EQ(GetProcAddress(dll.get(), decorated), nullptr) << decorated;

  // The export directory itself: six names, six functions, ordinals from 1.
  const auto* base = reinterpret_cast<const BYTE*>(dll.get());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // A module handle is the address the image is mapped at, so the offsets in its headers are added
  // to base. The 32-bit header layout fits only a 32-bit DLL.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  EXPECT_EQ(exports->NumberOfNames, 6u);
  // This counts address table slots, gaps included, so six slots with a base of 1 put the highest
  // ordinal at 6.
  EXPECT_EQ(exports->NumberOfFunctions, 6u);
  EXPECT_EQ(exports->Base, 1u);
}

// Statically linked: a reception PC needs nothing but the DLL itself.
TEST(DllExports, ImportsOnlySystemDlls) {
  const Dll dll;
  ASSERT_NE(dll.get(), nullptr);
  const std::set<std::string> system = {"advapi32.dll", "bcrypt.dll", "crypt32.dll", "kernel32.dll",
                                        "mpr.dll",      "msvcrt.dll", "odbc32.dll",  "ole32.dll",
                                        "ws2_32.dll",   "user32.dll", "secur32.dll"};
  const auto* base = reinterpret_cast<const BYTE*>(dll.get());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  int count = 0;
  // The descriptor array carries no length; an entry whose Name is 0 ends it.
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       d->Name != 0; ++d, ++count) {
    std::string name = reinterpret_cast<const char*>(base + d->Name);
    // Import tables spell names in any case, so KERNEL32.dll becomes kernel32.dll before the
    // lookup in the lower-case set.
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    EXPECT_TRUE(system.count(name)) << name << " is not a system DLL";
  }
  // Without this, a walk that found no imports would pass unnoticed.
  EXPECT_GT(count, 0);
}

TEST(DllExports, VersionResourceCarriesTheProjectVersion) {
  wchar_t path[MAX_PATH] = {};
  const Dll dll;
  // Asking the loaded module for its path makes sure the version is read from the very file under
  // test.
  ASSERT_GT(GetModuleFileNameW(dll.get(), path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  // Both fixed and product will point into this buffer, so it has to outlive them.
  std::string data(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // Each DWORD packs two 16-bit parts: 0x00010002 and 0x00030000 read as 1.2.3. The fourth part is
  // left out here, while the ProductVersion string below carries it as ".0".
  const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(version, LISD_PROJECT_VERSION);
  wchar_t* product = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\080404b0\\ProductVersion",
                             reinterpret_cast<void**>(&product), &len));
  EXPECT_EQ(Narrow(product), std::string(LISD_PROJECT_VERSION) + ".0");
}

// The demo walk of a reception desk, in a folder with a Chinese name: start,
// dispense signed-in specimens, refuse what is not configured, stop.
class DemoDll : public ::testing::Test {
 protected:
  // The dll member is constructed before SetUp runs, so these variables are set after the load but
  // before a test calls DoInitializeDLL.
  void SetUp() override {
    host::InitDemoFolder(dir.path(), "");
    SetHostEnv("LISDISPENSE_APP_PATH", dir.path());
    SetHostEnv("LISDISPENSE_NODE_NAME", "DEMO");
    SetHostEnv("LISDISPENSE_SYSTEM_DIR", dir.path());
  }
  void TearDown() override {
    for (const char* name :
         {"LISDISPENSE_APP_PATH", "LISDISPENSE_NODE_NAME", "LISDISPENSE_SYSTEM_DIR"})
      SetHostEnv(name, "");
  }
  std::string One(const std::string& sql) const {
    const auto rows = host::QueryRows(dir / host::kDemoDatabaseFile, sql);
    return rows.empty() || rows[0].empty() ? std::string("<none>") : rows[0][0];
  }
  // Everything the library logged, for failure messages.
  std::string Logs() const {
    std::string all;
    // With an error code, a missing LogFile folder yields an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(wintest::Wide(dir / "LogFile"), ec))
      all += GbkToUtf8(wintest::ReadFileBytes(Narrow(e.path().wstring())));
    return all;
  }
  // Declared before dll, since members are destroyed in reverse: the DLL is released while the
  // folder object still exists.
  ChineseFolder dir;
  Dll dll;
};

// Out of order, as a careless host calls: nothing crashes, every call reports failure.
TEST_F(DemoDll, EveryExportBeforeStartReportsFailure) {
  ASSERT_NE(dll.get(), nullptr);
  // DoDestroyDLL answers 1 without a start and again when repeated, the same value as after a real
  // stop.
  EXPECT_EQ(dll.ByOrdinal<DestroyFn>(1)(), 1);
  EXPECT_EQ(dll.ByOrdinal<DestroyFn>(1)(), 1);
  EXPECT_EQ(dll.ByOrdinal<SignFn>(4)("1001", "nurse", "2024-03-05 14:20:00", 1), -1);
  EXPECT_EQ(dll.ByOrdinal<SignFn>(4)(nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(dll.ByOrdinal<SerialFn>(5)(nullptr), -1);
  EXPECT_EQ(dll.ByOrdinal<SerialFn>(3)("1001"), -1);
  EXPECT_EQ(dll.ByOrdinal<ModifyFn>(2)(), -1);
}

TEST_F(DemoDll, DispensesTheDemoSpecimensThroughTheOrdinals) {
  ASSERT_NE(dll.get(), nullptr);
  // Resolved once and used across stop and restart: DoDestroyDLL ends the library's work, but the
  // fixture keeps the module loaded.
  const auto init = dll.ByOrdinal<InitFn>(6);
  const auto destroy = dll.ByOrdinal<DestroyFn>(1);
  const auto sign = dll.ByOrdinal<SignFn>(4);
  const auto dispense = dll.ByOrdinal<SerialFn>(5);
  const auto cancel = dll.ByOrdinal<SerialFn>(3);
  const auto modify = dll.ByOrdinal<ModifyFn>(2);

  EXPECT_EQ(dispense("1001"), -1);  // not started yet
  ASSERT_EQ(init(0), 1) << Logs();
  for (const char* serial : {"1001", "1002", "1003"}) EXPECT_EQ(dispense(serial), 0) << serial;
  EXPECT_EQ(dispense("1012"), -1);  // configured nowhere
  EXPECT_EQ(dispense("1001"), 2);   // written into the laboratory: received
  // Text goes in as GBK. An unknown serial number gives 1, distinct from the -1 of a library that
  // is not started.
  EXPECT_EQ(sign(Utf8ToGbk("不存在").c_str(), Utf8ToGbk("护士").c_str(), "2024-03-05 14:20:00", 1),
            1);
  EXPECT_EQ(One("select DispenseFlag from NRequestForm where SerialNo='1001'"), "1");
  EXPECT_EQ(cancel("1001"), 0);    // confirmed without a screen (AutoConfirm)
  // A result of 0 rather than 2 shows that the cancel really took the received state back.
  EXPECT_EQ(dispense("1001"), 0);  // and dispensed anew
  // The same -1 as before the start, so this result alone does not tell whether the library is
  // running.
  EXPECT_EQ(modify(), -1);
  EXPECT_EQ(destroy(), 1);
  EXPECT_EQ(dispense("1002"), -1);  // stopped

  // A second start in the same process works as the first.
  ASSERT_EQ(init(0), 1);
  EXPECT_EQ(destroy(), 1);
}

}  // namespace
}  // namespace lis

// lisdispense-host: a command-line host program. It loads the dispensing
// library and calls its six exports exactly as a reception-desk program does
// (dlopen and names on Linux, LoadLibrary and ordinals on Windows), and prints
// each result with its meaning.

#include <fmt/core.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/DemoDatabase.h"
#include "host/DemoReport.h"
#include "host/Explain.h"
#include "host/HostOs.h"
#include "host/LisService.h"
#include "host/RuleFile.h"
#include "lisdispense.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

using lis::PathFromUtf8;
using lis::Utf8FromPath;
using lis::host::DefaultLibraryPath;
using lis::host::Library;
using lis::host::ToGbk;

std::string Meaning(const std::map<int, const char*>& table, int value) {
  // A number missing from the table still gets a text, so a result the library was not expected to
  // return is printed and not lost.
  const auto it = table.find(value);
  return it == table.end() ? "unexpected result" : it->second;
}

const std::map<int, const char*> kInitMeanings = {{1, "started"}, {0, "start-up failed"}};
const std::map<int, const char*> kSignMeanings = {
    {0, "signed in"},
    {-1, "failed (update failed, time not a date, or request fetch failed)"},
    {1, "no request with this barcode"},
    {2, "already received by the laboratory"},
    {3, "already dispensed"},
    {4, "already signed in"},
    {5, "may be neither signed in nor dispensed"}};
// The numbers overlap with those of kSignMeanings but differ in sense: 4 is "already signed in"
// there and "not signed in" here. Each result has to be looked up in the table of its own call.
const std::map<int, const char*> kDispenseMeanings = {
    {0, "dispensed"},
    {-1, "no item can be dispensed at this node, or numbering failed"},
    {1, "no request with this barcode"},
    {2, "already received by the laboratory"},
    {3, "already fully dispensed"},
    {4, "not signed in"},
    {5, "may not be dispensed"}};
const std::map<int, const char*> kCancelMeanings = {{0, "dispense cancelled"},
                                                    {1, "already reported, not cancelled"},
                                                    {2, "declined"},
                                                    {-1, "failed"}};

// Filled by the command line. An empty appPath or node means "not given" and leaves the
// environment's own value in force.
struct Options {
  std::string library = DefaultLibraryPath();
  std::string appPath;
  std::string node;
};

void ApplyEnvironment(const Options& o) {
  if (!o.appPath.empty()) lis::host::SetHostEnvironment("LISDISPENSE_APP_PATH", o.appPath);
  if (!o.node.empty()) lis::host::SetHostEnvironment("LISDISPENSE_NODE_NAME", o.node);
}

// Starts the library, runs `call` when it started, and stops it again.
template <typename Call>
int WithStartedLibrary(const Options& o, Call&& call) {
  // The environment is set before the library is loaded and started, so that both names are in
  // place when init runs.
  ApplyEnvironment(o);
  Library lib(o.library);
  const int32_t started = lib.init(0);
  fmt::print("DoInitializeDLL -> {} ({})\n", started, Meaning(kInitMeanings, started));
  // The result of call becomes the exit status; a failed start gives 1 without running it. destroy
  // follows in both cases.
  int rc = started == 1 ? call(lib) : 1;
  const uint8_t stopped = lib.destroy();
  fmt::print("DoDestroyDLL -> {}\n", static_cast<int>(stopped));
  return rc;
}

// The options of a dry run, which runs the library in this process: the
// working folder made absolute, as the library wants it.
Options DryRunOptions(Options o) {
  // An empty path stays empty, so that ApplyEnvironment still sees it as not given.
  if (!o.appPath.empty()) o.appPath = Utf8FromPath(fs::absolute(PathFromUtf8(o.appPath)));
  return o;
}

// A signal handler may write only a few kinds of objects, and this is the standard type for it.
// The handlers just set the flag; ServeLis polls it and does the real stopping on its own thread.
volatile std::sig_atomic_t g_stop = 0;

// Serves the LIS web service until SIGINT or SIGTERM.
int ServeLis(const std::string& database, int port) {
  // Declared before the server because the handler keeps a reference to it. Locals are destroyed
  // in reverse order, so the server is gone before the station.
  lis::host::NurseStation station(database);
  lis::LisServiceServer server(
      [&station](const lis::RetrieveRequestArgs& args) { return station.Retrieve(args); });
  // Throws when the port cannot be bound; main's catch then prints the reason and returns 1.
  server.Start(port);
  fmt::print("LIS web service at {}\n", server.Url());
  // Output to a pipe or file is buffered in blocks, so without the flush a program waiting for the
  // address would not see it while the service runs.
  std::fflush(stdout);
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  return 0;
}

std::string ReadUtf8FromGbkFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Takes the whole file before converting, so that no two-byte GBK character is split between two
  // conversions.
  const std::string gbk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return lis::host::FromGbk(gbk);
}

// Makes a fresh demo folder, serves its nurse station on loopback (or uses
// the LIS web service at `serviceUrl`), signs in and dispenses every demo
// specimen through the exports, and prints where each item went.
int RunDemo(Options o, const std::string& dir, const std::string& serviceUrl) {
  // Replaces whatever --app-path gave: the demo works in the folder of its own argument.
  o.appPath = Utf8FromPath(fs::absolute(PathFromUtf8(dir)));
  if (o.node.empty()) o.node = "DEMO";
  lis::host::InitDemoFolder(o.appPath, "");
  const std::string db = Utf8FromPath(PathFromUtf8(o.appPath) / lis::host::kDemoDatabaseFile);
  std::string url = serviceUrl;
  lis::host::NurseStation station(db);
  lis::LisServiceServer server(
      [&station](const lis::RetrieveRequestArgs& args) { return station.Retrieve(args); });
  // The server object exists either way but runs only when no address was given. Url needs the
  // port that Start picked, so it is asked for afterwards.
  if (url.empty()) {
    server.Start(0);
    url = server.Url();
  }
  // Has to come after InitDemoFolder has made the folder and before the library starts.
  lis::host::SetServiceUrl(o.appPath, url);
  fmt::print("Working folder: {}\nLIS web service: {}\n\n", o.appPath, url);

  // Specimens already in the LIS, then those still at the nurse station.
  std::vector<std::string> serials;
  // The list is complete before the library runs, so changes the run makes to either table cannot
  // add or repeat a barcode.
  for (const char* sql : {"select SerialNo from NRequestForm order by SerialNo",
                          "select SerialNo from NurseStationForm order by SerialNo"})
    for (const auto& row : lis::host::QueryRows(db, sql)) serials.push_back(row[0]);

  const int rc = WithStartedLibrary(o, [&](Library& lib) {
    // One fixed time of receipt for each specimen keeps this input the same from run to run.
    const std::string now = "2026-01-01 08:00:00";
    fmt::print("\n");
    for (const std::string& serial : serials) {
      // The converted strings are temporaries that live until the end of the full expression, so
      // their pointers hold for this call only.
      const int32_t signedIn =
          lib.sign(ToGbk(serial).c_str(), ToGbk("演示").c_str(), ToGbk(now).c_str(), 0);
      // Dispensing is tried even after a refused sign-in, and both results are printed.
      const int32_t dispensed = lib.dispense(ToGbk(serial).c_str());
      fmt::print("{}  sign-in {} ({}), dispense {} ({})\n", serial, signedIn,
                 Meaning(kSignMeanings, signedIn), dispensed,
                 Meaning(kDispenseMeanings, dispensed));
    }
    // Refused specimens do not change the exit status of the demo; a library that does not start
    // does.
    return 0;
  });
  // Does nothing when an outside service was used, as the server was then never started.
  server.Stop();

  std::string trace;
  // Read after the library has been stopped. The iterator gives the files in no fixed order and
  // throws when the folder is missing, which ends in main's catch.
  for (const auto& e : fs::directory_iterator(PathFromUtf8(o.appPath) / "LogFile"))
    if (Utf8FromPath(e.path().filename()).find(".DispenseTrace.log") != std::string::npos)
      trace += ReadUtf8FromGbkFile(e.path());
  const auto modes = lis::host::ModesFromTrace(trace);
  fmt::print("\nWhere every item went:\n");
  for (const std::string& serial : serials)
    fmt::print("  {}\n{}", serial, lis::host::DispensedItems(db, serial, modes));
  fmt::print("\nLog files: {}/LogFile/\n", o.appPath);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = lis::host::Utf8Arguments(argc, argv);
  CLI::App app{"Host program of the sample-dispensing library"};
  // Exactly one subcommand is required, which lets several of them share variables such as serial
  // and demoDir.
  app.require_subcommand(1);
  // add_option keeps references to these fields and to the variables below, and parse writes
  // through them. They must therefore live in main until parsing is over.
  Options o;
  app.add_option("--library", o.library, "path of the library");
  app.add_option("--app-path", o.appPath, "working folder (Nurse.ini, LogFile/)");
  app.add_option("--node", o.node, "node (workstation) name");

  app.add_subcommand("init", "start and stop the library");

  std::string serial, oper, operTime;
  int32_t sickType = 0;
  auto* sign = app.add_subcommand("sign", "sign a specimen in");
  sign->add_option("serial", serial, "barcode")->required();
  sign->add_option("operator", oper, "user who receives the specimen")->required();
  sign->add_option("time", operTime, "time of receipt, yyyy-mm-dd hh:nn:ss")->required();
  sign->add_option("sicktype", sickType, "sick type number")->required();

  auto* dispense = app.add_subcommand("dispense", "dispense a specimen");
  dispense->add_option("serial", serial, "barcode")->required();
  auto* cancel = app.add_subcommand("cancel", "cancel the dispense of a specimen");
  cancel->add_option("serial", serial, "barcode")->required();
  app.add_subcommand("results", "show the dispense result window");

  std::string at;
  auto* explain = app.add_subcommand(
      "explain", "dry run: dispense a specimen, explain each item's target, undo everything");
  explain->add_option("serial", serial, "barcode")->required();
  explain->add_option("--at", at, "the run's clock, yyyy-mm-dd hh:nn:ss (default: now)");
  // The top-level options belong before the subcommand's name. Declaring --node here too, on the
  // same field, lets it follow "explain".
  explain->add_option("--node", o.node, "node (workstation) name");
  std::string ruleFile;
  auto* checkRules = app.add_subcommand(
      "check-rules", "run every case of a rule test file as a dry run; non-zero on a failure");
  checkRules->add_option("file", ruleFile, "rule test file (UTF-8)")->required();
  checkRules->add_option("--node", o.node, "node (workstation) name");

  std::string demoDir;
  auto* initDemo = app.add_subcommand("init-demo", "make a working folder with a demo database");
  initDemo->add_option("dir", demoDir, "working folder (created when missing)")->required();

  auto* demo = app.add_subcommand("demo", "walk the demo specimens through the library");
  demo->add_option("dir", demoDir, "working folder to use (made afresh)")->required();
  std::string serviceUrl;
  demo->add_option("--service-url", serviceUrl,
                   "LIS web service to use instead of one served in-process");

  std::string serviceDb;
  int servicePort = 0;
  auto* service = app.add_subcommand("lis-service", "serve the LIS web service on loopback");
  service->add_option("database", serviceDb, "SQLite database with the nurse-station tables")
      ->required();
  service->add_option("--port", servicePort, "port (0: any free port)");

  // Parsing has its own try block because asking for help also arrives as a ParseError; app.exit
  // prints the fitting text and returns the matching status.
  try {
    if (!args.empty()) app.name(Utf8FromPath(PathFromUtf8(args[0]).filename()));
    // CLI11 takes the arguments after the program name, last first.
    std::vector<std::string> rest(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));
    // For the arguments "host", "sign", "1001" the vector holds "1001", "sign": reversed and
    // without the program name. An empty argument list gives an empty vector.
    app.parse(rest);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  try {
    if (app.got_subcommand("init")) return WithStartedLibrary(o, [](Library&) { return 0; });
    if (app.got_subcommand("sign"))
      return WithStartedLibrary(o, [&](Library& lib) {
        const int32_t r =
            lib.sign(ToGbk(serial).c_str(), ToGbk(oper).c_str(), ToGbk(operTime).c_str(), sickType);
        fmt::print("SampleSign -> {} ({})\n", r, Meaning(kSignMeanings, r));
        // A status other than 0 gives exit status 2, so a script can tell a refused specimen from
        // a library that did not start or an exception, which give 1. "dispense" and "cancel" do
        // the same.
        return r == 0 ? 0 : 2;
      });
    if (app.got_subcommand("dispense"))
      return WithStartedLibrary(o, [&](Library& lib) {
        const int32_t r = lib.dispense(ToGbk(serial).c_str());
        fmt::print("SampleDispense -> {} ({})\n", r, Meaning(kDispenseMeanings, r));
        return r == 0 ? 0 : 2;
      });
    if (app.got_subcommand("cancel"))
      return WithStartedLibrary(o, [&](Library& lib) {
        const int32_t r = lib.cancel(ToGbk(serial).c_str());
        fmt::print("SampleDispenseCancel -> {} ({})\n", r, Meaning(kCancelMeanings, r));
        return r == 0 ? 0 : 2;
      });
    if (app.got_subcommand("results")) {
      // The window is the point of this command: a screen is asked for
      // ("auto") unless the environment already says which; the working
      // folder's own "UserInterface" (none in a demo folder) is left as it is.
      if (lis::host::HostEnvironment("LISDISPENSE_USER_INTERFACE").empty())
        lis::host::SetHostEnvironment("LISDISPENSE_USER_INTERFACE", "auto");
      return WithStartedLibrary(o, [&](Library& lib) {
        // The value is only shown; the exit status tells no more than whether the library started.
        fmt::print("SampleDispenseModify -> {}\n", lib.modify());
        return 0;
      });
    }
    if (app.got_subcommand("explain")) {
      lis::DryRunRequest request;
      request.serialNo = serial;
      // An empty text counts as not given and leaves request.at unset. A text that is no time ends
      // the command before the dry run.
      if (!at.empty()) {
        request.at = lis::host::ParseTime(at);
        if (!request.at) {
          fmt::print(stderr, "lisdispense-host: --at \"{}\" is not a time yyyy-mm-dd hh:nn:ss\n",
                     at);
          return 2;
        }
      }
      ApplyEnvironment(DryRunOptions(o));
      // Calls the dry run directly in this process, not through the exports, so --library has no
      // effect here.
      const lis::DryRunResult result = lis::DryRunDispense(request);
      fmt::print("{}", lis::host::ExplanationText(request, result));
      // Exit status 0 means that the dry run took place, even if it ended in a status that refuses
      // the specimen.
      return result.ran ? 0 : 2;
    }
    if (app.got_subcommand("check-rules")) {
      ApplyEnvironment(DryRunOptions(o));
      std::string output;
      // Passes on the three exit statuses of CheckRuleFile. A relative rule file path counts from
      // the current directory, not from the working folder.
      const int rc = lis::host::CheckRuleFile(ruleFile, output);
      fmt::print("{}", output);
      return rc;
    }
    if (app.got_subcommand("init-demo")) {
      lis::host::InitDemoFolder(demoDir, "");
      fmt::print("Demo working folder ready: {}\n",
                 Utf8FromPath(fs::absolute(PathFromUtf8(demoDir))));
      return 0;
    }
    if (app.got_subcommand("lis-service")) return ServeLis(serviceDb, servicePort);
    if (app.got_subcommand("demo")) return RunDemo(o, demoDir, serviceUrl);
  } catch (const std::exception& e) {
    // Failures of any subcommand that arrive as exceptions end here, for instance a service port
    // in use, with the message on stderr so that it stays out of the normal output.
    fmt::print(stderr, "lisdispense-host: {}\n", e.what());
    return 1;
  }
  return 0;
}

// Port ranges of the test programs. ctest runs programs in parallel, so no two programs share a
// range, and none touches 27015-27025, where a real driver or the substitute may be listening.
#pragma once

namespace vantrel::test {

constexpr int kDriverApiTestPorts = 28100;      // tests/steamvr/driver: client core
constexpr int kDriverQueriesTestPorts = 28200;  // tests/steamvr/driver: queries, settings, training
constexpr int kDriverSimTestPorts = 28300;      // tests/tools/driver_sim
constexpr int kButtonTestPorts = 28400;         // tests/tools/button_test
constexpr int kVantrelctlTestPorts = 28500;     // tests/tools/vantrelctl
constexpr int kBenchPorts = 28600;              // bench/
constexpr int kButtonTestWin32Ports = 28700;    // tests/tools/button_test: Win32 window
constexpr int kDoctorTestPorts = 28800;         // tests/tools/vantrelctl: doctor
constexpr int kSimJournalTestPorts = 28900;     // tests/tools/driver_sim: journal, --state
constexpr int kDriverFaultTestPorts = 29300;    // tests/steamvr/driver: fault matrix
constexpr int kDriverThreadsTestPorts = 29400;  // tests/steamvr/driver: threads of a request
constexpr int kRangeSize = 100;

}  // namespace vantrel::test

// What a log line that the threshold drops costs its caller, e.g. each "Trying port N..." of a
// scan under the default threshold (Info), beside one that is written to a discarded stream.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "common/logger.h"

namespace {

using namespace vantrel;

void BM_DroppedDebugLine(benchmark::State& state) {
    const auto previous = common::getLogger();
    common::setLogger(std::make_shared<common::ConsoleLogger>());
    int port = 27015;
    for (auto _ : state) {
        common::logDebug("Trying port ", port, "...");
        port = port == 27025 ? 27015 : port + 1;
    }
    common::setLogger(previous);
}
BENCHMARK(BM_DroppedDebugLine);

void BM_WrittenInfoLine(benchmark::State& state) {
    const auto previous = common::getLogger();
    common::setLogger(std::make_shared<common::ConsoleLogger>());
    std::ostringstream sink;
    std::streambuf* const console = std::cerr.rdbuf(sink.rdbuf());
    int port = 27015;
    for (auto _ : state) {
        common::logInfo("Connected to Vantrel driver on port ", port);
        sink.str(std::string());
    }
    std::cerr.rdbuf(console);
    common::setLogger(previous);
}
BENCHMARK(BM_WrittenInfoLine);

}  // namespace

BENCHMARK_MAIN();

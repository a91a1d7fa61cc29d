/*
 * Builds the command line for a station process, runs it on its own thread and parses the opening
 * time from its output.
 */
#include "tests/support/ledger_stations.h"

#include <chrono>
#include <sstream>

long long SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::future<ProgramRun> StartStation(std::vector<std::string> arguments, const std::vector<std::string>& runAs)
{
    arguments.insert(arguments.begin(), std::string(CERTLEDGER_BIN_DIR) + "/ledger_station");
    // Inserted second, so it ends up ahead of the program path.
    arguments.insert(arguments.begin(), runAs.begin(), runAs.end());
    // The future's destructor waits for the run, so discarding it blocks the caller.
    return std::async(std::launch::async, [arguments = std::move(arguments)] { return RunProgram(arguments); });
}

long long OpenedAt(const ProgramRun& run)
{
    std::istringstream out(run.out);
    std::string word;
    long long time = -1;
    out >> word >> time;
    return word == "opened" ? time : -1;
}

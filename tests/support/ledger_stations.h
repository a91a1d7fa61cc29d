// Stations of a shared ledger as processes of their own: the test program ledger_station
// (tests/platform/xlsx/ledger_station.cpp), run as this process's user or as another one.
#pragma once

#include <future>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

// The steady clock in nanoseconds, as ledger_station prints it: the clock is system-wide, so the
// times of several processes compare.
long long SteadyNanoseconds();

// Runs ledger_station with `arguments` (such as {"open", path, "100"}) to its end, on a thread of
// its own; `runAs` goes in front of the program, to run it as another user (TestUsers::RunAs).
std::future<ProgramRun> StartStation(std::vector<std::string> arguments, const std::vector<std::string>& runAs = {});

// The steady-clock time that an "opened <t>" line reports; -1 without one.
long long OpenedAt(const ProgramRun& run);

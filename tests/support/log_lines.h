// The log box as tests read it: its lines, and a line after its time of day.
#pragma once

#include <string>
#include <vector>

#include "platform/text/text.h"

// The lines of a rich-edit box's text (lines end with CR LF), as UTF-8.
std::vector<std::string> LinesOf(TextView text);

// A log line after its time of day, which must come first as hh:mm:ss (a clock time); a line
// without one comes back marked "(no time of day) ".
std::string AfterTimeOfDay(TextView line);
std::string AfterTimeOfDay(const std::string& line);

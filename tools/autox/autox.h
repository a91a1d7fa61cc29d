// autox — an automation shell: drives any registered automation class with command texts, one
// line at a time, and answers each line with one JSON object (the verb, the operation's code,
// its result and the last automation error). Items of a walked collection and the events being
// watched come as JSON lines of their own before the answer of the line that caused them.
#pragma once

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "automation/automation.h"

// What one line did: the operation's code (or none), its result as JSON text, and anything that
// kept it from running.
struct AutoxAnswer {
    std::optional<HRESULT> hr;
    std::string result = "null";
    const char* problem = nullptr;
};

class AutoxSession {
public:
    explicit AutoxSession(std::ostream& out) : out_(out) {}
    ~AutoxSession();
    AutoxSession(const AutoxSession&) = delete;
    AutoxSession& operator=(const AutoxSession&) = delete;

    // Runs every line of `in`; blank lines and lines starting with "#" are skipped. The answers
    // are flushed at the end and, when `descriptor` (the file `in` reads) is given, before each
    // read that would wait for it.
    void RunScript(std::istream& in, int descriptor = -1);
    // Runs one line; `number` is its line number in the script.
    void RunLine(int number, std::string_view line);

private:
    AutoxAnswer Run(std::string_view verb, const Text& argument);
    AutoxAnswer Create(const Text& progId);
    AutoxAnswer ReadNewObject(const Text& command);
    AutoxAnswer Use(const std::string& name);
    AutoxAnswer ReleaseObject(const std::string& name);
    // One line per item, then the count as the result.
    AutoxAnswer Enumerate(const Text& command);
    // Shows the event (or, for "*", every event) of the current object as it comes, or stops.
    AutoxAnswer Watch(const Text& eventName, bool on);

    // The object made by the last create; those read by the object verb are "@1", "@2", ...
    static constexpr const char* CREATED_NAME = "@0";

    std::ostream& out_;
    std::map<std::string, AutomationObject*> named_;  // every object the session owns
    AutomationObject* current_ = nullptr;             // one of `named_`, or none
    int objectsRead_ = 0;
    // The answer being written, and the last error message as JSON: kept from line to line, since
    // a piped script of thousands of lines spends much of its time on its answers.
    std::string answerLine_;
    Text lastMessage_;
    std::string lastMessageJson_ = "\"\"";
};

// A result code as "0x8000FFFF".
std::string Hex(HRESULT code);

// One JSON line; bytes of the script that are no UTF-8 (a verb is shown as written) become U+FFFD
// instead of stopping the run.
std::string JsonLine(const nlohmann::ordered_json& value);
// A text in UTF-8 (as TextToUtf8 gives it) as a JSON string, written as JsonLine writes it but
// without building a JSON value: every line's answer holds a few.
std::string JsonString(std::string_view text);
// Appends `text` as a JSON string to `out`.
void AppendJsonString(std::string& out, std::string_view text);

// A VARIANT as {"vt": n, "value": ...}; by-reference values show their address.
nlohmann::ordered_json VariantJson(const VARIANT& value);
// A parsed statement as {"components": [{"name": ..., "args": [...]}, ...]}, arguments in the
// order IDispatch::Invoke receives them.
nlohmann::ordered_json StatementJson(CommandStatement* statement);

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "tools/autox/autox.h"

namespace {

// One answer: the operation's code (or none), its result as JSON text, and anything that kept it
// from running.
AutoxAnswer Answer(std::optional<HRESULT> hr, std::string result = "null", const char* problem = nullptr)
{
    return {hr, std::move(result), problem};
}

std::string JsonText(TextView text)
{
    return JsonString(TextToUtf8(text));
}

enum class Verb {
    Create,
    Use,
    Release,
    Parse,
    Call,
    Put,
    PutRef,
    String,
    Integer,
    Real,
    Date,
    Variant,
    Object,
    Enum,
    On,
    Off,
    Unknown
};

// The verb a line begins with; the reads a script repeats by the thousand come first.
Verb VerbOf(std::string_view word)
{
    static constexpr std::pair<std::string_view, Verb> VERBS[] = {
        {"string", Verb::String}, {"put", Verb::Put},   {"call", Verb::Call},       {"integer", Verb::Integer},
        {"real", Verb::Real},     {"date", Verb::Date}, {"variant", Verb::Variant}, {"object", Verb::Object},
        {"putref", Verb::PutRef}, {"enum", Verb::Enum}, {"on", Verb::On},           {"off", Verb::Off},
        {"create", Verb::Create}, {"use", Verb::Use},   {"release", Verb::Release}, {"parse", Verb::Parse},
    };
    for (const auto& [name, verb] : VERBS)
        if (name == word) return verb;
    return Verb::Unknown;
}

// Whether a read of `descriptor` would find data (or the end) at once, rather than wait.
bool ReadyToRead(int descriptor)
{
    pollfd watched{descriptor, POLLIN, 0};
    return poll(&watched, 1, 0) > 0;
}

}  // namespace

std::string Hex(HRESULT code)
{
    static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
    std::string text = "0x00000000";
    for (std::size_t digit = 9, value = static_cast<std::uint32_t>(code); value != 0; --digit, value >>= 4)
        text[digit] = HEX_DIGITS[value & 0xF];
    return text;
}

AutoxSession::~AutoxSession()
{
    for (const auto& [name, object] : named_) AutomationRelease(object);
}

void AutoxSession::RunScript(std::istream& in, int descriptor)
{
    std::string line;
    for (int number = 1;; ++number) {
        // Answers are written out only before a read that may wait, so that a piped script costs
        // few writes while a person typing sees each answer at once.
        if (descriptor >= 0 && in.rdbuf()->in_avail() <= 0 && !ReadyToRead(descriptor)) out_.flush();
        if (!std::getline(in, line)) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        RunLine(number, std::string_view(line).substr(start));
    }
    out_.flush();
}

void AutoxSession::RunLine(int number, std::string_view line)
{
    // The verb ends at the first space; the argument starts after the spaces that follow it and
    // may be empty ("parse " passes the empty command).
    const std::size_t space = std::min(line.find(' '), line.size());
    const std::size_t start = std::min(line.find_first_not_of(' ', space), line.size());
    const std::string_view verb = line.substr(0, space);
    const AutoxAnswer answer = Run(verb, Utf8ToText(line.substr(start)));
    // The line is put together as text, in a buffer kept from line to line.
    std::string& shown = answerLine_;
    shown.assign("{\"line\":").append(std::to_string(number)).append(",\"verb\":");
    // The verb is shown as written: bytes of it that are no UTF-8 are left to the JSON library.
    if (IsAscii(verb))
        AppendJsonString(shown, verb);
    else
        shown += JsonLine(std::string(verb));
    shown += ",\"hr\":";
    if (answer.hr)
        shown.append("\"").append(Hex(*answer.hr)).append("\"");
    else
        shown += "null";
    shown.append(",\"result\":").append(answer.result);
    if (answer.problem != nullptr) AppendJsonString(shown.append(",\"problem\":"), answer.problem);
    shown.append(",\"error\":{\"code\":\"").append(Hex(GetAutomationErrorCode())).append("\",\"message\":");
    // Nearly every line ends with the same message.
    if (Text message = GetAutomationErrorMessage(); message != lastMessage_) {
        lastMessageJson_ = JsonText(message);
        lastMessage_ = std::move(message);
    }
    shown.append(lastMessageJson_).append("}}\n");
    out_ << shown;
}

AutoxAnswer AutoxSession::Run(std::string_view word, const Text& argument)
{
    const Verb verb = VerbOf(word);
    switch (verb) {
        case Verb::Create:
            return Create(argument);
        case Verb::Use:
            return Use(TextToUtf8(argument));
        case Verb::Release:
            return ReleaseObject(TextToUtf8(argument));
        case Verb::Parse: {
            CommandStatement* statement = nullptr;
            const HRESULT hr = ParseCommand(argument, &statement);
            std::string result = statement != nullptr ? JsonLine(StatementJson(statement)) : "null";
            FreeCommandStatement(statement);
            return Answer(hr, std::move(result));
        }
        case Verb::Unknown:
            return Answer(std::nullopt, "null", "unknown verb");
        default:
            break;
    }
    if (current_ == nullptr) return Answer(std::nullopt, "null", "no object: create one first");
    // The runtime takes an empty event name for every event: only "*" may say that.
    if ((verb == Verb::On || verb == Verb::Off) && argument.empty())
        return Answer(std::nullopt, "null", "name an event, or * for every event");

    switch (verb) {
        case Verb::Call:
            return Answer(AutomationCallMethod(current_, argument));
        case Verb::Put:
            return Answer(AutomationWriteProperty(current_, argument));
        case Verb::PutRef:
            return Answer(AutomationWritePropertyRef(current_, argument));
        case Verb::String:
            return Answer(std::nullopt, JsonText(AutomationReadString(current_, argument)));
        case Verb::Integer:
            return Answer(std::nullopt, std::to_string(AutomationReadInteger(current_, argument)));
        case Verb::Real:
            return Answer(std::nullopt, JsonLine(AutomationReadReal(current_, argument)));
        case Verb::Date:
            return Answer(std::nullopt, std::to_string(AutomationReadDate(current_, argument)));
        case Verb::Object:
            return ReadNewObject(argument);
        case Verb::Enum:
            return Enumerate(argument);
        case Verb::On:
        case Verb::Off:
            return Watch(argument, verb == Verb::On);
        default:
            break;
    }
    VARIANT* value = AutomationReadVariant(current_, argument);
    if (value == nullptr) return Answer(std::nullopt);
    std::string shown = JsonLine(VariantJson(*value));
    VariantClear(value);
    CoTaskMemFree(value);
    return Answer(std::nullopt, std::move(shown));
}

AutoxAnswer AutoxSession::Create(const Text& progId)
{
    // Hosted in a window of its own, which keeps the handlers of single named events.
    AutomationObject* made = CreateHostedAutomationObject(progId, 0, true);
    if (made == nullptr) return Answer(std::nullopt);
    if (const auto previous = named_.find(CREATED_NAME); previous != named_.end()) {
        if (previous->second == current_) current_ = nullptr;
        AutomationRelease(previous->second);
    }
    named_[CREATED_NAME] = current_ = made;
    return Answer(std::nullopt, JsonText(progId));
}

AutoxAnswer AutoxSession::ReadNewObject(const Text& command)
{
    auto* read = static_cast<AutomationObject*>(AutomationReadObject(current_, command));
    if (read == nullptr) return Answer(std::nullopt);
    const std::string name = "@" + std::to_string(++objectsRead_);
    named_[name] = read;
    return Answer(std::nullopt, JsonString(name));
}

AutoxAnswer AutoxSession::Use(const std::string& name)
{
    const auto found = named_.find(name);
    if (found == named_.end()) return Answer(std::nullopt, "null", "no such object");
    current_ = found->second;
    return Answer(std::nullopt, JsonString(name));
}

AutoxAnswer AutoxSession::ReleaseObject(const std::string& name)
{
    AutomationObject* object = current_;
    if (!name.empty()) {
        const auto found = named_.find(name);
        if (found == named_.end()) return Answer(std::nullopt, "null", "no such object");
        object = found->second;
    }
    if (object == nullptr) return Answer(std::nullopt, "null", "no object: create one first");
    std::erase_if(named_, [&](const auto& entry) { return entry.second == object; });
    if (object == current_) current_ = nullptr;
    return Answer(std::nullopt, std::to_string(AutomationRelease(object)));
}

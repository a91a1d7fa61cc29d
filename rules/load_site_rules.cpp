#include "rules/site_rules.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

Text DecodeConfig(std::string_view bytes)
{
    if (bytes.starts_with(UTF8_BYTE_ORDER_MARK)) return Utf8ToText(bytes.substr(UTF8_BYTE_ORDER_MARK.size()));
    return AnsiToText(bytes);
}

// The rule field a key line sets, or none for a key the program does not know.
Text* FieldNamed(SiteRule& rule, TextView key)
{
    if (key == u"gethtml") return &rule.gethtml;
    if (key == u"limit1") return &rule.limit1;
    if (key == u"limit2") return &rule.limit2;
    if (key == u"replace") return &rule.replace;
    if (key == u"textprocess") return &rule.textprocess;
    if (key == u"tags") return &rule.tags;
    if (key == u"tagcode") return &rule.tagcode;
    if (key == u"writeorder") return &rule.writeorder;
    return nullptr;
}

class RuleFileReader {
public:
    RuleFileReader(SiteRuleTable& table, RuleFileReading* reading) : table_(table), reading_(reading) {}

    void ReadLine(TextView line, std::size_t lineNumber)
    {
        const std::size_t start = line.find_first_not_of(u" \t");
        if (start == TextView::npos) return;
        line.remove_prefix(start);

        if (line.front() == u';') return;
        if (line.front() == u'[') {
            const TextView name = line.substr(1, line.find(u']') - 1);
            group_ = &table_.RuleStoredFor(name);
            group_->name = Text(name);
            if (reading_) reading_->groups.push_back({lineNumber, Text(name)});
            return;
        }

        const std::size_t equals = line.find(u'=');
        const TextView key = TrimBlanks(line.substr(0, equals));
        Text* field = group_ ? FieldNamed(*group_, key) : nullptr;
        if (field == nullptr) {
            if (reading_) reading_->ignoredKeys.push_back({lineNumber, Text(key), WhyIgnored(key)});
            return;
        }
        *field = equals == TextView::npos ? Text() : Text(TrimBlanks(line.substr(equals + 1)));
    }

private:
    IgnoredRuleKey::Why WhyIgnored(TextView key) const
    {
        if (group_ == nullptr) return IgnoredRuleKey::Why::BeforeAnyGroup;
        SiteRule anyRule;  // only the key names matter here
        return FieldNamed(anyRule, LowerText(key)) ? IgnoredRuleKey::Why::WrongCase : IgnoredRuleKey::Why::Unknown;
    }

    SiteRuleTable& table_;
    RuleFileReading* reading_;
    // The rule of the latest header. Only a header adds a rule (which may move a chain), and each
    // header sets it afresh, so the pointer never dangles.
    SiteRule* group_ = nullptr;
};

}  // namespace

void LoadSiteRules(SiteRuleTable& table, const std::filesystem::path& path, RuleFileReading* reading)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const Text text = DecodeConfig(bytes);
    if (reading) {
        reading->opened = true;
        reading->byteOrderMark = bytes.starts_with(UTF8_BYTE_ORDER_MARK);
    }

    RuleFileReader reader(table, reading);
    const TextView all = text;
    std::size_t at = 0;
    for (std::size_t lineNumber = 1; at < all.size(); ++lineNumber) {
        const std::size_t end = all.find_first_of(u"\r\n", at);
        reader.ReadLine(all.substr(at, end == TextView::npos ? TextView::npos : end - at), lineNumber);
        if (end == TextView::npos) break;
        at = end + (all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n' ? 2 : 1);
    }
}

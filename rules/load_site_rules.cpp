#include "rules/site_rules.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

Text DecodeConfig(std::string_view bytes)
{
    if (bytes.starts_with(UTF8_BOM)) return Utf8ToText(bytes.substr(UTF8_BOM.size()));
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

void ReadLine(SiteRuleTable& table, SiteRule*& group, TextView line)
{
    const std::size_t start = line.find_first_not_of(u" \t");
    if (start == TextView::npos) return;
    line.remove_prefix(start);

    if (line.front() == u';') return;
    if (line.front() == u'[') {
        const TextView name = line.substr(1, line.find(u']') - 1);
        group = &table.RuleStoredFor(name);
        group->name = Text(name);
        return;
    }
    if (group == nullptr) return;

    const std::size_t equals = line.find(u'=');
    const TextView key = TrimBlanks(line.substr(0, equals));
    const TextView value = equals == TextView::npos ? TextView{} : TrimBlanks(line.substr(equals + 1));
    if (Text* field = FieldNamed(*group, key)) *field = Text(value);
}

}  // namespace

void LoadSiteRules(SiteRuleTable& table, const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const Text text = DecodeConfig(bytes);

    // `group` is the rule of the latest header. Only a header adds a rule (which may move a
    // chain), and each header sets `group` afresh, so the pointer never dangles.
    SiteRule* group = nullptr;
    const TextView all = text;
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = all.find_first_of(u"\r\n", at);
        ReadLine(table, group, all.substr(at, end == TextView::npos ? TextView::npos : end - at));
        if (end == TextView::npos) break;
        at = end + (all[end] == u'\r' && end + 1 < all.size() && all[end + 1] == u'\n' ? 2 : 1);
    }
}

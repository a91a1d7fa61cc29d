#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "platform/com/variant_value.h"

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
// The serial numbers of 100-01-01 and of the day after 9999-12-31, the range a DATE may hold.
constexpr double FIRST_VALID_DAY = -657434;
constexpr double DAY_AFTER_LAST = 2958466;

constexpr std::array<std::u16string_view, 12> MONTH_NAMES = {
    u"january", u"february", u"march",     u"april",   u"may",      u"june",
    u"july",    u"august",   u"september", u"october", u"november", u"december",
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the usual era arithmetic).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate CivilFromDays(std::int64_t days)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

const std::int64_t DAY_ZERO = DaysFromCivil(1899, 12, 30);

unsigned DaysInMonth(std::int64_t year, unsigned month)
{
    return static_cast<unsigned>(DaysFromCivil(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1, 1) -
                                 DaysFromCivil(year, month, 1));
}

// Before day zero the fraction still counts forward from that day's midnight, so it is
// subtracted: 1899-12-29 06:00 is -1.25.
DATE ComposeDate(std::int64_t day, std::int64_t secondOfDay)
{
    const double fraction = static_cast<double>(secondOfDay) / SECONDS_PER_DAY;
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

// --- reading: the text is cut into numbers, words and separators, then the time is taken out
// and what remains must be one of the date shapes of en-US.

struct DateToken {
    enum class Kind { Number, Word, Separator } kind;
    std::uint32_t number = 0;
    std::size_t digits = 0;
    Text word;  // lower case; the separator character for a separator
};

// No date of en-US has more pieces, nor a longer word (a month's name); a longer text is no date and
// is refused before it is held piece by piece.
constexpr std::size_t MAX_DATE_TOKENS = 32;
constexpr std::size_t MAX_DATE_WORD = 16;

bool Tokenize(TextView text, std::vector<DateToken>* tokens)
{
    std::size_t at = 0;
    while (at < text.size()) {
        if (tokens->size() >= MAX_DATE_TOKENS) return false;
        const char16_t unit = text[at];
        const char16_t lower = LowerUnit(unit);
        if (unit == u' ' || unit == u'\t') {
            ++at;
        } else if (unit >= u'0' && unit <= u'9') {
            DateToken token{DateToken::Kind::Number, 0, 0, Text()};
            for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
                if (++token.digits > 9) return false;
                token.number = token.number * 10 + static_cast<std::uint32_t>(text[at] - u'0');
            }
            tokens->push_back(std::move(token));
        } else if (lower >= u'a' && lower <= u'z') {
            DateToken token{DateToken::Kind::Word, 0, 0, Text()};
            for (; at < text.size() && LowerUnit(text[at]) >= u'a' && LowerUnit(text[at]) <= u'z'; ++at) {
                if (token.word.size() >= MAX_DATE_WORD) return false;
                token.word += LowerUnit(text[at]);
            }
            tokens->push_back(std::move(token));
        } else if (TextView(u"/-:,.").find(unit) != TextView::npos) {
            tokens->push_back({DateToken::Kind::Separator, 0, 0, Text(1, unit)});
            ++at;
        } else {
            return false;
        }
    }
    return true;
}

bool IsNumber(const std::vector<DateToken>& tokens, std::size_t at)
{
    return at < tokens.size() && tokens[at].kind == DateToken::Kind::Number;
}

bool IsSeparator(const std::vector<DateToken>& tokens, std::size_t at, char16_t separator)
{
    return at < tokens.size() && tokens[at].kind == DateToken::Kind::Separator && tokens[at].word[0] == separator;
}

// 0 = neither, 1 = AM, 2 = PM
int MeridiemAt(const std::vector<DateToken>& tokens, std::size_t at)
{
    if (at >= tokens.size() || tokens[at].kind != DateToken::Kind::Word) return 0;
    const Text& word = tokens[at].word;
    if (word == u"am" || word == u"a") return 1;
    if (word == u"pm" || word == u"p") return 2;
    return 0;
}

// Takes "h:mm[:ss] [AM|PM]" or "h AM|PM" out of the tokens. False when a time is malformed.
bool TakeTime(std::vector<DateToken>* tokens, bool* found, std::int64_t* secondOfDay)
{
    auto& list = *tokens;
    for (std::size_t start = 0; start < list.size(); ++start) {
        if (!IsNumber(list, start)) continue;
        std::size_t at = start + 1;
        std::uint32_t parts[3] = {list[start].number, 0, 0};
        int partCount = 1;
        while (partCount < 3 && IsSeparator(list, at, u':') && IsNumber(list, at + 1)) {
            parts[partCount++] = list[at + 1].number;
            at += 2;
        }
        const int meridiem = MeridiemAt(list, at);
        if (partCount == 1 && meridiem == 0) continue;
        if (meridiem != 0) ++at;

        std::uint32_t hour = parts[0];
        if (meridiem != 0) {
            if (hour < 1 || hour > 12) return false;
            hour = hour % 12 + (meridiem == 2 ? 12 : 0);
        }
        if (hour > 23 || parts[1] > 59 || parts[2] > 59) return false;
        *secondOfDay = hour * 3600 + parts[1] * 60 + parts[2];
        *found = true;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(start), list.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    return true;
}

unsigned MonthOfWord(const Text& word)
{
    for (unsigned index = 0; index < MONTH_NAMES.size(); ++index)
        if (word == MONTH_NAMES[index] || (word.size() == 3 && MONTH_NAMES[index].substr(0, 3) == word))
            return index + 1;
    return 0;
}

std::int64_t FullYear(const DateToken& year)
{
    // Two-digit years fall into 1930-2029, the window of the en-US default settings.
    if (year.digits <= 2) return year.number < 30 ? 2000 + year.number : 1900 + year.number;
    return year.number;
}

// What remains after the time: "M/D/Y", "Y-M-D" (also with "/" or "."), "Month D, Y", "D Month Y".
bool TakeDay(const std::vector<DateToken>& tokens, std::int64_t* day)
{
    std::vector<const DateToken*> items;
    bool separatorPending = false;
    for (const auto& token : tokens) {
        if (token.kind == DateToken::Kind::Separator) {
            if (separatorPending || items.empty() || token.word == u":") return false;
            separatorPending = true;
        } else {
            items.push_back(&token);
            separatorPending = false;
        }
    }
    if (separatorPending && !(tokens.back().word == u"." || tokens.back().word == u",")) return false;

    std::int64_t year = 0;
    unsigned month = 0;
    std::uint32_t dayOfMonth = 0;
    const auto kindsAre = [&](DateToken::Kind a, DateToken::Kind b, DateToken::Kind c) {
        return items.size() == 3 && items[0]->kind == a && items[1]->kind == b && items[2]->kind == c;
    };
    constexpr auto NUMBER = DateToken::Kind::Number;
    constexpr auto WORD = DateToken::Kind::Word;
    if (kindsAre(NUMBER, NUMBER, NUMBER)) {
        const bool yearFirst = items[0]->digits > 2;
        const DateToken& yearToken = yearFirst ? *items[0] : *items[2];
        year = FullYear(yearToken);
        month = yearFirst ? items[1]->number : items[0]->number;
        dayOfMonth = yearFirst ? items[2]->number : items[1]->number;
        if (!yearFirst && items[0]->digits > 2) return false;
    } else if (kindsAre(WORD, NUMBER, NUMBER)) {
        month = MonthOfWord(items[0]->word);
        dayOfMonth = items[1]->number;
        year = FullYear(*items[2]);
    } else if (kindsAre(NUMBER, WORD, NUMBER)) {
        dayOfMonth = items[0]->number;
        month = MonthOfWord(items[1]->word);
        year = FullYear(*items[2]);
    } else {
        return false;
    }
    if (year < 100 || year > 9999 || month < 1 || month > 12) return false;
    if (dayOfMonth < 1 || dayOfMonth > DaysInMonth(year, month)) return false;
    *day = DaysFromCivil(year, month, dayOfMonth) - DAY_ZERO;
    return true;
}

std::string TwoDigits(std::int64_t value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

}  // namespace

bool IsValidDate(double date)
{
    return date > FIRST_VALID_DAY - 1 && date < DAY_AFTER_LAST;
}

HRESULT ParseDateText(TextView text, DATE* date)
{
    std::vector<DateToken> tokens;
    if (!Tokenize(text, &tokens) || tokens.empty()) return DISP_E_TYPEMISMATCH;

    bool hasTime = false;
    std::int64_t secondOfDay = 0;
    if (!TakeTime(&tokens, &hasTime, &secondOfDay)) return DISP_E_TYPEMISMATCH;
    std::int64_t day = 0;
    if (!(tokens.empty() && hasTime) && !TakeDay(tokens, &day)) return DISP_E_TYPEMISMATCH;
    *date = ComposeDate(day, secondOfDay);
    return S_OK;
}

HRESULT FormatDate(DATE date, Text* text)
{
    if (!IsValidDate(date)) return DISP_E_OVERFLOW;
    const double whole = std::trunc(date);
    auto day = static_cast<std::int64_t>(whole);
    auto secondOfDay = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * SECONDS_PER_DAY));
    if (secondOfDay == SECONDS_PER_DAY) {
        secondOfDay = 0;
        ++day;
    }
    // The last half-second of the range would round into a day no conversion reads: it stays on
    // the last second, so every valid DATE gives a text that reads back.
    if (day >= static_cast<std::int64_t>(DAY_AFTER_LAST)) {
        day = static_cast<std::int64_t>(DAY_AFTER_LAST) - 1;
        secondOfDay = SECONDS_PER_DAY - 1;
    }

    // en-US: "M/d/yyyy h:mm:ss tt"; day zero shows only its time, midnight only the date.
    std::string out;
    if (day != 0) {
        const CivilDate civil = CivilFromDays(day + DAY_ZERO);
        const std::string year = std::to_string(civil.year);
        out = std::to_string(civil.month) + "/" + std::to_string(civil.day) + "/" +
              std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year;
    }
    if (day == 0 || secondOfDay != 0) {
        const std::int64_t hour = secondOfDay / 3600;
        const std::int64_t hourOnClock = hour % 12 == 0 ? 12 : hour % 12;
        if (!out.empty()) out += ' ';
        out += std::to_string(hourOnClock) + ":" + TwoDigits(secondOfDay / 60 % 60) + ":" +
               TwoDigits(secondOfDay % 60) + (hour < 12 ? " AM" : " PM");
    }
    *text = Text(out.begin(), out.end());
    return S_OK;
}

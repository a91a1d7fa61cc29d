#include "platform/xlsx/foreign_lock_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Lock files hold a few hundred bytes; more is not read.
constexpr std::size_t MAX_LOCK_FILE_BYTES = 4096;
// A recorded name, host or time longer than this is cut, so that the message stays one line.
constexpr std::size_t MAX_SHOWN_UNITS = 80;
// The Office owner file: a length byte and the user name in the ANSI code page, padded with spaces
// to 54 bytes; then a 2-byte little-endian length and the same name in UTF-16LE.
constexpr std::size_t OWNER_WIDE_LENGTH_AT = 54;
constexpr std::size_t OWNER_WIDE_NAME_AT = 56;
constexpr std::size_t OWNER_MAX_NAME = 54;

// Up to MAX_LOCK_FILE_BYTES of the file; empty when it cannot be read (it still counts as there).
std::string ReadLockFile(const std::filesystem::path& path)
{
    // O_NONBLOCK and the type check: a pipe or device planted under the name must not hang us.
    const int handle = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return {};
    std::string bytes;
    struct stat info;
    if (fstat(handle, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(MAX_LOCK_FILE_BYTES);
        const ssize_t count = read(handle, bytes.data(), bytes.size());
        bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    }
    close(handle);
    return bytes;
}

// A recorded value as it may be shown on one line: control characters become spaces, and it is cut
// to a readable length (never inside a surrogate pair).
Text Shown(TextView recorded)
{
    Text shown;
    for (const char16_t unit : recorded) {
        if (shown.size() >= MAX_SHOWN_UNITS) break;
        shown += unit < u' ' || unit == u'\x7F' ? u' ' : unit;
    }
    if (!shown.empty() && shown.back() >= 0xD800 && shown.back() <= 0xDBFF) shown.pop_back();
    return Text(TrimSpaces(shown));
}

Text WhoFrom(const Text& formalName, const Text& login)
{
    if (!formalName.empty() && !login.empty() && formalName != login) return formalName + u" (" + login + u")";
    if (!login.empty()) return login;
    return formalName;
}

// LibreOffice's lock file is one line "<name>,<login>,<host>,<dd.mm.yyyy hh:mm>,<profile url>;"
// in UTF-8, with a backslash before any comma, semicolon or backslash inside a value. The first
// field is the name from the user's profile; it may be empty, or "LockUser" when none was set.
ForeignLock LibreOfficeLock(std::string_view bytes)
{
    std::vector<std::string> fields(1);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '\\' && at + 1 < bytes.size())
            fields.back() += bytes[++at];
        else if (c == ';')
            break;
        else if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    const auto field = [&](std::size_t index) {
        return index < fields.size() ? Shown(Utf8ToText(fields[index])) : Text{};
    };
    Text formalName = field(0);
    if (formalName == u"LockUser") formalName.clear();
    return {{}, ForeignProgram::LibreOffice, WhoFrom(formalName, field(1)), field(2), field(3)};
}

// The user name of an Office owner file: the UTF-16 copy when it is whole, else the ANSI one.
Text OfficeOwnerName(std::string_view bytes)
{
    const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
    if (bytes.size() >= OWNER_WIDE_NAME_AT) {
        const std::size_t units = byte(OWNER_WIDE_LENGTH_AT) | std::size_t{byte(OWNER_WIDE_LENGTH_AT + 1)} << 8;
        if (units > 0 && units <= OWNER_MAX_NAME && OWNER_WIDE_NAME_AT + 2 * units <= bytes.size()) {
            Text name;
            for (std::size_t unit = 0; unit < units; ++unit) {
                const std::size_t at = OWNER_WIDE_NAME_AT + 2 * unit;
                name += static_cast<char16_t>(byte(at) | byte(at + 1) << 8);
            }
            return name;
        }
    }
    if (!bytes.empty() && byte(0) > 0 && byte(0) <= OWNER_MAX_NAME && byte(0) < bytes.size())
        return AnsiToText(bytes.substr(1, byte(0)));
    return {};
}

ForeignLock OfficeLock(std::string_view bytes)
{
    // The owner file does not record the host.
    return {{}, ForeignProgram::Office, WhoFrom({}, Shown(OfficeOwnerName(bytes))), {}, {}};
}

// `utf8` without its first `count` characters.
std::string WithoutFirstCharacters(std::string_view utf8, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t skipped = 0; skipped < count && at < utf8.size(); ++skipped) do
            ++at;
        while (at < utf8.size() && (static_cast<std::uint8_t>(utf8[at]) & 0xC0) == 0x80);
    return std::string(utf8.substr(at));
}

std::size_t CharacterCount(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char byte : utf8) count += (static_cast<std::uint8_t>(byte) & 0xC0) != 0x80;
    return count;
}

struct Candidate {
    std::string name;
    ForeignProgram program;
};

// The names another program's lock file of the workbook `name` may have. Office shortens its
// owner file's name for a long base name (the part before the extension): with 7 characters or
// more the owner file replaces the first two with "~$", with 6 the first one; otherwise, and in
// some versions always, "~$" goes in front of the whole name.
std::vector<Candidate> CandidatesFor(const std::string& name)
{
    std::vector<Candidate> candidates = {{".~lock." + name + "#", ForeignProgram::LibreOffice},
                                         {"~$" + name, ForeignProgram::Office}};
    const std::size_t dot = name.rfind('.');
    const std::size_t baseLength = CharacterCount(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
    if (baseLength >= 7)
        candidates.push_back({"~$" + WithoutFirstCharacters(name, 2), ForeignProgram::Office});
    else if (baseLength == 6)
        candidates.push_back({"~$" + WithoutFirstCharacters(name, 1), ForeignProgram::Office});
    return candidates;
}

}  // namespace

std::optional<ForeignLock> FindForeignLock(const std::filesystem::path& workbookPath)
{
    for (const Candidate& candidate : CandidatesFor(workbookPath.filename().string())) {
        const std::filesystem::path file = workbookPath.parent_path() / candidate.name;
        struct stat info;
        if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::string bytes = ReadLockFile(file);
        ForeignLock lock =
            candidate.program == ForeignProgram::LibreOffice ? LibreOfficeLock(bytes) : OfficeLock(bytes);
        lock.file = file;
        return lock;
    }
    return std::nullopt;
}

Text ForeignHolderText(const ForeignLock& lock)
{
    const Text who = lock.user.empty() ? Text(u"an unknown user") : lock.user;
    if (lock.program == ForeignProgram::Office) return u"an Office program, by " + who;
    return u"LibreOffice, by " + who + (lock.host.empty() ? u"" : u" on host " + lock.host) +
           (lock.since.empty() ? u"" : u" since " + lock.since);
}

Text ForeignLockMessage(const std::filesystem::path& workbookPath, const ForeignLock& lock)
{
    return u"The workbook " + Utf8ToText(workbookPath.string()) + u" is open in another program (" +
           ForeignHolderText(lock) + u"); close it there, or delete " + Utf8ToText(lock.file.string()) +
           u" if that program is no longer running";
}

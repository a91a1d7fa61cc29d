/*
 * Turns failure values and error codes into Chinese sentences for the log. A fetch failure carries
 * its own facts, so FetchFailureInChinese needs nothing but its argument and hands connection and
 * certificate failures on to helpers. LedgerFailureInChinese instead reads the shared state of the
 * last automation error, so it must be called while that error is still the last one. For a ledger
 * in use it also looks at the lock file on disk, at the moment of wording.
 */
#include "pipeline/failure_reasons.h"

#include <cstdio>
#include <string>

#include "automation/error_state.h"
#include "fetch/fetched_page.h"
#include "platform/com/spreadsheet_failures.h"
#include "platform/xlsx/foreign_lock_files.h"

namespace {

Text Wide(const std::string& utf8)
{
    return Utf8ToText(utf8);
}

Text Bytes(std::int64_t count)
{
    return GroupedDecimal(count) + u" 字节";
}

// A size by the unit SizeText chose: "64 MiB" stays as it is, "100 B" becomes "100 字节".
Text Size(std::int64_t bytes)
{
    const Text text = SizeText(static_cast<std::size_t>(bytes));
    // The space in " B" is needed, because "64 MiB" ends in "B" too.
    return text.ends_with(u" B") ? Bytes(bytes) : text;
}

Text CertificateInChinese(const CertificateRefusal& refusal)
{
    using Reason = CertificateRefusal::Reason;
    // Names whose certificate is meant in the expired, not yet valid and revoked sentences: one of
    // the issuers' or the site's own.
    const Text whose = refusal.issuers ? u"签发者的证书" : u"证书";
    switch (refusal.reason) {
        case Reason::SelfSigned:
            return u"证书不受信任（自签名证书）";
        case Reason::UntrustedRoot:
            return u"证书不受信任（根证书不在信任列表中）";
        case Reason::UnknownIssuer:
            return u"证书不受信任（签发者未知）";
        case Reason::OtherHost: {
            Text names = refusal.names.empty() ? Text(u"其他名称") : Wide(refusal.names.front());
            // The count is of all names and includes the one shown: three names give the first one
            // followed by "等 3 个名称".
            if (refusal.names.size() > 1)
                names += u" 等 " + DecimalText(static_cast<std::int64_t>(refusal.names.size())) + u" 个名称";
            return u"证书属于其他网站（" + names + u"），不是此主机";
        }
        case Reason::Expired:
            return whose + u"已于 " + Wide(refusal.date) + u" 过期";
        case Reason::NotYetValid:
            return whose + u"在 " + Wide(refusal.date) + u" 之前无效";
        case Reason::Revoked:
            return whose + u"已被吊销";
        case Reason::Other:
            break;
    }
    return u"证书未被接受";
}

// Words the kinds that can concern either the site or the proxy; the caller puts the proxy prefix
// in front, so the sentences here name neither.
Text ConnectionWords(const FetchFailure& failure)
{
    switch (failure.kind) {
        case FetchFailureKind::PortOutOfRange:
            return u"链接中的端口超出范围";
        case FetchFailureKind::CannotResolve:
            return u"无法解析主机名";
        case FetchFailureKind::Refused:
            return u"连接被拒绝";
        case FetchFailureKind::NoConnectionInTime:
            return ChineseSeconds(failure.milliseconds) + u"内未能连接";
        case FetchFailureKind::TimeUp:
            return ChineseSeconds(failure.milliseconds) + u"后放弃";
        // CannotConnect ends here, as does a kind added to the caller's group without words of its
        // own.
        default:
            return u"无法连接";
    }
}

// LibreOffice records "dd.mm.yyyy hh:mm": today's time alone, another day's with its date first.
Text SinceText(const Text& since, const std::tm& now)
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    const std::string recorded = TextToUtf8(since);
    // Unless all five numbers are read, the recorded text is returned as it stands, so an
    // unfamiliar format still reaches the operator.
    if (std::sscanf(recorded.c_str(), "%2d.%2d.%4d %2d:%2d", &day, &month, &year, &hour, &minute) != 5) return since;
    char text[32];
    // tm_mon counts from 0 and tm_year from 1900, so 13 April 2026 is held as 3 and 126. A lock
    // recorded "13.04.2026 09:14" gives "09:14" on that day and "2026-04-13 09:14" on the next.
    if (day == now.tm_mday && month == now.tm_mon + 1 && year == now.tm_year + 1900)
        std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    return Utf8ToText(text);
}

// Builds the sentence from whichever of user, host and time the lock file gives. The lock is
// looked up after the failure, so it may be gone by now.
Text HeldByText(const std::filesystem::path& ledgerPath, const std::tm& now)
{
    const std::optional<ForeignLock> foreign = FindForeignLock(ledgerPath);
    // Another station of ours holds it, or the program that did has let go meanwhile.
    if (!foreign) return u"台账正被其他程序占用";
    Text facts;
    // Puts the separator before each fact but the first, so a missing user or host leaves no stray
    // comma.
    const auto add = [&facts](const Text& fact) { facts += (facts.empty() ? u"" : u"，") + fact; };
    if (!foreign->user.empty()) add(foreign->user);
    if (!foreign->host.empty()) add(foreign->host);
    if (!foreign->since.empty()) add(u"自 " + SinceText(foreign->since, now) + u" 起");
    const Text program = foreign->program == ForeignProgram::LibreOffice ? u"LibreOffice" : u"Office";
    // Without facts the brackets are left out too.
    return u"台账正被 " + program + u" 打开" + (facts.empty() ? u"" : u"（" + facts + u"）");
}

}  // namespace

Text LedgerFailureInChinese(const std::filesystem::path& ledgerPath, const std::tm& now)
{
    const HRESULT code = GetAutomationErrorCode();
    // The exception code is tried first because it tells the ledger's failures apart; the plain
    // error code serves only when no case here matches.
    switch (GetAutomationExceptionCode()) {
        case SPREADSHEET_E_NOT_FOUND:
            return u"台账文件不存在";
        case SPREADSHEET_E_READ_ONLY:
            return u"台账文件只读";
        case SPREADSHEET_E_IN_USE:
            return HeldByText(ledgerPath, now);
        case SPREADSHEET_E_UNREADABLE:
            return u"台账文件无法读取（已损坏或不是 .xlsx 工作簿）";
        case SPREADSHEET_E_NOT_SAVED:
            return u"台账无法保存";
        case SPREADSHEET_E_FOLDER_NOT_WRITABLE:
            return u"台账所在文件夹无法写入：" + Utf8ToText(ledgerPath.parent_path().string());
        case SPREADSHEET_E_DISK_FULL:
            return u"磁盘空间不足，台账无法保存";
        case SPREADSHEET_E_CHANGED_UNDERNEATH:
            return u"台账在读取后被其他程序改动，本次未保存";
        case SPREADSHEET_E_OUT_OF_MEMORY:
            return u"内存不足";
        default:
            break;
    }
    // These two COM codes mean that the server's class could not be found, so no ledger was
    // involved.
    if (code == CO_E_CLASSSTRING || code == REGDB_E_CLASSNOTREG) return u"电子表格服务无法启动";
    char number[16];
    // Shows the exception code if one is set: with exception 0x80004005 and plain code 0x80020009
    // the operator sees 0x80004005. The cast below is for %X, which takes an unsigned value, while
    // an HRESULT is signed.
    const HRESULT shown = GetAutomationExceptionCode() != S_OK ? GetAutomationExceptionCode() : code;
    std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(shown));
    return u"台账写入出错（错误码 " + Utf8ToText(number) + u"）";
}

Text ChineseSeconds(std::int32_t milliseconds)
{
    Text seconds = SecondsText(milliseconds);
    // Swaps the two-unit ending of SecondsText for the Chinese unit: "0.3 s" becomes "0.3 秒". A
    // change to that ending's length has to be followed here.
    return seconds.substr(0, seconds.size() - 2) + u" 秒";
}

Text FetchFailureInChinese(const FetchFailure& failure)
{
    switch (failure.kind) {
        // These kinds can arise on the way to a proxy as well as to the site, and atProxy tells
        // which. A kind added to this group needs its own case in ConnectionWords, or it is worded
        // as a general connection failure.
        case FetchFailureKind::PortOutOfRange:
        case FetchFailureKind::CannotResolve:
        case FetchFailureKind::Refused:
        case FetchFailureKind::NoConnectionInTime:
        case FetchFailureKind::CannotConnect:
        case FetchFailureKind::TimeUp:
            return failure.atProxy ? u"代理服务器：" + ConnectionWords(failure) : ConnectionWords(failure);
        case FetchFailureKind::HostHoldsControls:
            return u"链接的主机名中有空格或控制字符";
        case FetchFailureKind::ProxySetting:
            return u"代理设置无法使用";
        case FetchFailureKind::TunnelRefused:
            return u"代理服务器拒绝建立隧道";
        case FetchFailureKind::Certificate:
            // The refusal's details are optional; without them the sentence is the one
            // CertificateInChinese gives for Reason::Other.
            return failure.certificate ? CertificateInChinese(*failure.certificate) : Text(u"证书未被接受");
        case FetchFailureKind::Handshake:
            return u"TLS 握手失败";
        case FetchFailureKind::TrustStore:
            return u"根证书文件无法读取";
        case FetchFailureKind::ClosedUnanswered:
            return u"网站未应答即关闭了连接";
        case FetchFailureKind::NoAnswer:
            return u"网站 " + ChineseSeconds(failure.milliseconds) + u"内未应答";
        case FetchFailureKind::ClosedInHeader:
            return u"网站在应答头结束前关闭了连接";
        case FetchFailureKind::CutShort:
            // Only the second number carries the unit, as in "10 / 100 字节".
            return u"页面不完整，收到 " + GroupedDecimal(failure.bytes) + u" / " + Bytes(failure.expected);
        case FetchFailureKind::Stalled:
            return u"收到 " + Bytes(failure.bytes) + u"后 " + ChineseSeconds(failure.milliseconds) + u"内再无数据";
        case FetchFailureKind::Reset:
            return u"收到 " + Bytes(failure.bytes) + u"后连接被重置";
        case FetchFailureKind::BrokenOff:
            return u"收到 " + Bytes(failure.bytes) + u"后连接中断";
        case FetchFailureKind::HeaderLimit:
            // For the two limit kinds `bytes` is the limit itself, not the amount received as in
            // the cases above, so it is shown in the unit SizeText chooses.
            return u"应答头超过 " + Size(failure.bytes) + u" 上限";
        case FetchFailureKind::BodyLimit:
            return u"页面超过 " + Size(failure.bytes) + u" 上限";
        case FetchFailureKind::TooManyRedirects:
            return u"重定向次数过多";
        case FetchFailureKind::RedirectScheme:
            // `words` is the scheme without its colon, which is added here: "ftp" gives "ftp: 链接".
            return u"拒绝重定向到 " + failure.words + u": 链接";
        case FetchFailureKind::RedirectToHttp:
            return u"拒绝从 https 重定向到 http";
        case FetchFailureKind::NoRule:
            return u"网站没有规则";
        case FetchFailureKind::NotReady:
            return ChineseSeconds(failure.milliseconds) + u"内页面未就绪";
        case FetchFailureKind::BrowserRefused:
            return u"浏览器不接受网站的证书";
        case FetchFailureKind::BrowserUnavailable:
            return u"浏览器无法启动：" + failure.words;
    }
    // The switch has no default, so a compiler that checks enum switches can point out a kind
    // without words; such a value would get this general sentence.
    return u"无法连接";
}

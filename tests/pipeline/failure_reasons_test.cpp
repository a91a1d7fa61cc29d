// The operator's words for each kind of failure a fetch can end with: Chinese, with its facts.
#include "pipeline/failure_reasons.h"

#include <gtest/gtest.h>

#include "automation/error_state.h"
#include "platform/com/spreadsheet_failures.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FetchFailureInChinese, EachKindInTheOperatorsWords)
{
    using Kind = FetchFailureKind;
    using Reason = CertificateRefusal::Reason;
    const auto certificate = [](Reason reason, bool issuers, std::vector<std::string> names, std::string date) {
        return FetchFailure{Kind::Certificate,
                            false,
                            0,
                            0,
                            0,
                            u"certificate words",
                            CertificateRefusal{reason, issuers, std::move(names), std::move(date)}};
    };
    const struct {
        FetchFailure failure;
        const char* words;
    } cases[] = {
        {{Kind::HostHoldsControls}, "链接的主机名中有空格或控制字符"},
        {{Kind::PortOutOfRange}, "链接中的端口超出范围"},
        {{Kind::CannotResolve}, "无法解析主机名"},
        {{Kind::CannotResolve, true}, "代理服务器：无法解析主机名"},
        {{Kind::Refused}, "连接被拒绝"},
        {{Kind::Refused, true}, "代理服务器：连接被拒绝"},
        {{Kind::NoConnectionInTime, false, 0, 0, 20000}, "20 秒内未能连接"},
        {{Kind::CannotConnect}, "无法连接"},
        {{Kind::ProxySetting, true, 0, 0, 0, u"the proxy socks5://s:1080 is not an http proxy"}, "代理设置无法使用"},
        {{Kind::TunnelRefused, true, 0, 0, 0, u"the proxy refused the tunnel: 403 Forbidden"},
         "代理服务器拒绝建立隧道"},
        {certificate(Reason::SelfSigned, false, {}, ""), "证书不受信任（自签名证书）"},
        {certificate(Reason::UntrustedRoot, false, {}, ""), "证书不受信任（根证书不在信任列表中）"},
        {certificate(Reason::UnknownIssuer, false, {}, ""), "证书不受信任（签发者未知）"},
        {certificate(Reason::OtherHost, false, {"other.example"}, ""), "证书属于其他网站（other.example），不是此主机"},
        {certificate(Reason::OtherHost, false, {"a.example", "b.example", "c.example"}, ""),
         "证书属于其他网站（a.example 等 3 个名称），不是此主机"},
        {certificate(Reason::Expired, false, {}, "2025-03-01"), "证书已于 2025-03-01 过期"},
        {certificate(Reason::Expired, true, {}, "2025-03-01"), "签发者的证书已于 2025-03-01 过期"},
        {certificate(Reason::NotYetValid, false, {}, "2030-01-01"), "证书在 2030-01-01 之前无效"},
        {certificate(Reason::Revoked, false, {}, ""), "证书已被吊销"},
        {certificate(Reason::Other, false, {}, ""), "证书未被接受"},
        {{Kind::Handshake, false, 0, 0, 0, u"TLS handshake failed (closed by the peer)"}, "TLS 握手失败"},
        {{Kind::TrustStore, false, 0, 0, 0, u"the cafile x cannot be read as PEM certificates"}, "根证书文件无法读取"},
        {{Kind::ClosedUnanswered}, "网站未应答即关闭了连接"},
        {{Kind::NoAnswer, false, 0, 0, 15000}, "网站 15 秒内未应答"},
        {{Kind::ClosedInHeader}, "网站在应答头结束前关闭了连接"},
        {{Kind::CutShort, false, 1500, 2147483647}, "页面不完整，收到 1,500 / 2,147,483,647 字节"},
        {{Kind::Stalled, false, 20, 0, 300}, "收到 20 字节后 0.3 秒内再无数据"},
        {{Kind::Reset, false, 1024}, "收到 1,024 字节后连接被重置"},
        {{Kind::BrokenOff, false, 7}, "收到 7 字节后连接中断"},
        {{Kind::TimeUp, false, 0, 0, 30000}, "30 秒后放弃"},
        {{Kind::TimeUp, true, 0, 0, 800}, "代理服务器：0.8 秒后放弃"},
        {{Kind::HeaderLimit, false, 1024 * 1024}, "应答头超过 1 MiB 上限"},
        {{Kind::BodyLimit, false, 64 * 1024 * 1024}, "页面超过 64 MiB 上限"},
        {{Kind::BodyLimit, false, 100}, "页面超过 100 字节 上限"},
        {{Kind::TooManyRedirects}, "重定向次数过多"},
        {{Kind::RedirectScheme, false, 0, 0, 0, u"file"}, "拒绝重定向到 file: 链接"},
        {{Kind::RedirectToHttp}, "拒绝从 https 重定向到 http"},
        {{Kind::NoRule}, "网站没有规则"},
        {{Kind::NotReady, false, 0, 0, 10000}, "10 秒内页面未就绪"},
        {{Kind::BrowserRefused, false, 0, 0, 0, u"certificate not trusted (unknown issuer or self-signed)"},
         "浏览器不接受网站的证书"},
        {{Kind::BrowserUnavailable, false, 0, 0, 0, u"cannot load the browser engine /x/engine.so: file too short"},
         "浏览器无法启动：cannot load the browser engine /x/engine.so: file too short"},
    };
    for (const auto& c : cases) {
        const std::string english = TextToUtf8(FetchFailureInEnglish(c.failure));
        EXPECT_EQ(TextToUtf8(FetchFailureInChinese(c.failure)), c.words) << english;
    }
}

// What the spreadsheet server's exception code says about the ledger, worded for the operator; a
// ledger held by LibreOffice is named with what its lock file records.
TEST(LedgerFailureInChinese, EachCodeInTheOperatorsWords)
{
    TempDir folder;
    const std::filesystem::path ledger = folder.path / "台账.xlsx";
    std::tm now{};
    now.tm_year = 2026 - 1900, now.tm_mon = 11, now.tm_mday = 16;
    const struct {
        HRESULT code;
        HRESULT exceptionCode;
        std::string words;
    } cases[] = {
        {DISP_E_EXCEPTION, SPREADSHEET_E_NOT_FOUND, "台账文件不存在"},
        {DISP_E_EXCEPTION, SPREADSHEET_E_READ_ONLY, "台账文件只读"},
        {DISP_E_EXCEPTION, SPREADSHEET_E_IN_USE, "台账正被其他程序占用"},
        {DISP_E_EXCEPTION, SPREADSHEET_E_UNREADABLE, "台账文件无法读取（已损坏或不是 .xlsx 工作簿）"},
        {DISP_E_EXCEPTION, SPREADSHEET_E_NOT_SAVED, "台账无法保存"},
        {DISP_E_EXCEPTION, SPREADSHEET_E_FOLDER_NOT_WRITABLE, "台账所在文件夹无法写入：" + folder.path.string()},
        {DISP_E_EXCEPTION, SPREADSHEET_E_DISK_FULL, "磁盘空间不足，台账无法保存"},
        {DISP_E_EXCEPTION, SPREADSHEET_E_CHANGED_UNDERNEATH, "台账在读取后被其他程序改动，本次未保存"},
        {DISP_E_EXCEPTION, SPREADSHEET_E_OUT_OF_MEMORY, "内存不足"},
        {DISP_E_EXCEPTION, E_FAIL, "台账写入出错（错误码 0x80004005）"},
        {REGDB_E_CLASSNOTREG, S_OK, "电子表格服务无法启动"},
    };
    for (const auto& c : cases) {
        SetAutomationError(c.code, true, u"the server's English words", c.exceptionCode);
        EXPECT_EQ(TextToUtf8(LedgerFailureInChinese(ledger, now)), c.words) << c.words;
    }

    const struct {
        std::string lockFile;
        std::string words;
    } holders[] = {
        {"Alice Doe,alice,pc-12,16.12.2026 09:14,file:///home/alice;",
         "台账正被 LibreOffice 打开（Alice Doe (alice)，pc-12，自 09:14 起）"},
        {"LockUser,bob,pc-3,15.12.2026 17:05,file:///home/bob;",
         "台账正被 LibreOffice 打开（bob，pc-3，自 2026-12-15 17:05 起）"},
        {",,,,;", "台账正被 LibreOffice 打开"},
    };
    for (const auto& holder : holders) {
        folder.Write(".~lock.台账.xlsx#", holder.lockFile);
        SetAutomationError(DISP_E_EXCEPTION, true, u"in use", SPREADSHEET_E_IN_USE);
        EXPECT_EQ(TextToUtf8(LedgerFailureInChinese(ledger, now)), holder.words) << holder.lockFile;
    }

    // An Office owner file records the user alone.
    std::filesystem::remove(folder.path / ".~lock.台账.xlsx#");
    std::string owner = "\x05" "alice";
    owner.resize(54, ' ');
    owner += std::string("\x05\0a\0l\0i\0c\0e\0", 12);
    folder.Write("~$台账.xlsx", owner);
    SetAutomationError(DISP_E_EXCEPTION, true, u"in use", SPREADSHEET_E_IN_USE);
    EXPECT_EQ(TextToUtf8(LedgerFailureInChinese(ledger, now)), "台账正被 Office 打开（alice）");
}

}  // namespace

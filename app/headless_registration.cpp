/*
 * Registers a list of links without a user, by driving the same window and RegisterScan as the
 * event loop. RegisterLinks puts each link into the scan box and takes the result from the return
 * value and the log box. SendMessageBoxesToStderr swaps the toolkit's dialogs for lines on
 * standard error, and has to run before any registration whose dialogs should go there.
 */
#include "app/headless_registration.h"

#include <iostream>

#include "app/application.h"
#include "pipeline/registration_run.h"
#include "rules/site_recognition.h"

namespace {

void PrintMessageBox(Toolkit*, TextView title, TextView text, MessageIcon)
{
    std::cerr << "certledger: " << TextToUtf8(title) << ": " << TextToUtf8(text) << '\n';
}

// The box's lines, oldest first: the log puts the newest on top.
std::vector<Text> LinesOldestFirst(TextView box)
{
    std::vector<Text> lines;
    while (!box.empty()) {
        const auto end = box.find(u'\n');
        Text line(box.substr(0, end));
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        // Inserting at the front reverses the box: "b\r\na" gives a, then b.
        if (!line.empty()) lines.insert(lines.begin(), std::move(line));
        box = end == TextView::npos ? TextView{} : box.substr(end + 1);
    }
    return lines;
}

}  // namespace

bool NeedsBrowser(const SiteRuleTable& rules, const std::vector<Text>& links)
{
    for (const Text& link : links)
        if (FetchesWithBrowser(rules.RuleFor(SiteKeyOf(link)))) return true;
    return false;
}

void SendMessageBoxesToStderr(Toolkit& toolkit)
{
    // One table per process is enough: only one toolkit is ever started.
    static ToolkitOps ops;
    // Copying the whole table first keeps the other operations working. The table is static
    // because the toolkit still points to it after this function returns.
    ops = *toolkit.ops;
    ops.ShowMessageBox = PrintMessageBox;
    ops.ShowNotice = PrintMessageBox;
    toolkit.ops = &ops;
}

bool RegisterLinks(Toolkit& toolkit, const SiteRuleTable& rules, const LedgerFiles& files,
                   const std::vector<Text>& links, std::ostream& out, Journal* journal, RepeatedCertificates repeats,
                   const NetworkSettings& network)
{
    const MainWindow window = OpenMainWindow(toolkit);
    // Events that arrive while the browser waits need nobody: no one types into this window.
    const Registration registration{window,  rules,   files,  [&toolkit] { ToolkitWaitForEvent(&toolkit); },
                                    journal, repeats, network};
    bool allHandled = true;
    for (const Text& link : links) {
        // Emptied for each link, so that the lines printed below belong to this link alone.
        ToolkitSetText(&toolkit, window.logBox, u"");
        ToolkitSetText(&toolkit, window.scanBox, link + u"\r\n");
        const std::optional<ScanOutcome> outcome = RegisterScan(registration);
        for (const Text& line : LinesOldestFirst(ToolkitGetText(&toolkit, window.logBox)))
            out << TextToUtf8(line) << '\n';
        out.flush();
        // A missing outcome counts as not handled, like Failed. RegisterScan has already run by
        // now, so the short-circuit cannot skip a link; with no links the result is true.
        allHandled = allHandled && outcome && outcome->kind != ScanOutcomeKind::Failed;
    }
    return allHandled;
}

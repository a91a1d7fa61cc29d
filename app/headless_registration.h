// app/headless_registration.h — registration without the window: each link goes through the run a
// scan takes (RegisterScan on the main window's controls, which nobody sees), and each log line it
// adds is written out as the window would show it.
#pragma once

#include <ostream>
#include <vector>

#include "pipeline/journal.h"
#include "pipeline/ledger_writer.h"
#include "platform/net/open.h"
#include "rules/site_rules.h"

// Whether a link's site rule fetches with the browser, which needs the desktop toolkit.
bool NeedsBrowser(const SiteRuleTable& rules, const std::vector<Text>& links);

// Message boxes and notices of `toolkit` go to standard error instead of waiting for someone to
// close them: nobody sees the window.
void SendMessageBoxesToStderr(Toolkit& toolkit);

// Registers the links one after the other on the window opened on `toolkit`, writing every log
// line to `out` as soon as its registration ends; each scan is recorded in `journal` when there is
// one. True when every link was added to the ledger or found in it already.
bool RegisterLinks(Toolkit& toolkit, const SiteRuleTable& rules, const LedgerFiles& files,
                   const std::vector<Text>& links, std::ostream& out, Journal* journal = nullptr,
                   RepeatedCertificates repeats = RepeatedCertificates::Refused, const NetworkSettings& network = {});

/*
 * Forwards loads, replacements and read requests to a page opened at most once, on first use; the
 * two getters never open it.
 */
#include "platform/qt/browser_document.h"

#include <utility>

namespace {
// The getters return references, so the empty answer needs an object that outlives the call.
const std::optional<QString> NOTHING;
}

void BrowserDocument::Start()
{
    if (!openPage_) return;
    // Emptied before the call, so a nested or later Start returns at once and a failed opening is
    // not retried.
    auto opened = std::exchange(openPage_, nullptr)();
    if (auto* problem = std::get_if<QString>(&opened))
        startProblem_ = std::move(*problem);
    else
        page_ = std::move(std::get<std::shared_ptr<BrowserPage>>(opened));
}

BrowserPage* BrowserDocument::Page()
{
    Start();
    return page_.get();
}

void BrowserDocument::Load(const QUrl& address)
{
    if (BrowserPage* page = Page()) page->Load(address);
}

void BrowserDocument::Replace(const QString& html)
{
    if (BrowserPage* page = Page()) page->Replace(html);
}

void BrowserDocument::Request()
{
    if (BrowserPage* page = Page()) page->Request();
}

const std::optional<QString>& BrowserDocument::LastHtml() const
{
    return page_ ? page_->LastHtml() : NOTHING;
}

const std::optional<QString>& BrowserDocument::LoadProblem() const
{
    if (startProblem_) return startProblem_;
    return page_ ? page_->LoadProblem() : NOTHING;
}

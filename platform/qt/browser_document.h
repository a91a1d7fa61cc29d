// The browser control's document, over a page of the browser engine's module (browser_engine.h).
#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/qt/browser_engine.h"

// Starting the engine takes a while, so the page is opened only when Start is called or the
// document is first used, whichever comes first. When the engine cannot start, the document stays
// empty and says why as its load problem, so a fetch through it fails with that line.
class BrowserDocument {
public:
    // Opens the page (none when its control went first), or says why the engine cannot start.
    using PageOpener = std::function<std::variant<std::shared_ptr<BrowserPage>, QString>()>;

    explicit BrowserDocument(PageOpener openPage) : openPage_(std::move(openPage)) {}

    // Opens the page now, unless that was tried before.
    void Start();
    // The address of the page's document; empty before the page is opened.
    QString Address() const { return page_ ? page_->Address() : QString(); }
    void Load(const QUrl& address);
    void Replace(const QString& html);
    // Asks for a fresh serialisation unless one is already on its way.
    void Request();
    // The last serialisation that arrived for the current document.
    const std::optional<QString>& LastHtml() const;
    // Why the engine refused the page of the last load, or why the engine cannot start.
    const std::optional<QString>& LoadProblem() const;
    // The engine could not be started for this document; LoadProblem says why.
    bool EngineUnavailable() const { return startProblem_.has_value(); }

private:
    // The page, opened first if need be; null when it cannot be.
    BrowserPage* Page();

    PageOpener openPage_;  // empty once called
    std::shared_ptr<BrowserPage> page_;
    std::optional<QString> startProblem_;
};

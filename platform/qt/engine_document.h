// The engine module's page: the live document of a Qt WebEngine page, read back as the engine
// serialises it.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWebEnginePage>

#include "platform/qt/browser_engine.h"

// runJavaScript answers asynchronously, so the serialisation is requested in the background and
// the last answer is kept. A load started from here begins a new generation. Until the new
// document has committed, requests are still answered by the old one, so every document is
// stamped, in a script world of its own, with the generation in which it was first asked (the
// old one is stamped just before a load leaves it); only answers from a document of the current
// generation count. Requests are numbered too, so that a late answer never replaces a newer one.
class EngineDocument final : public BrowserPage, public std::enable_shared_from_this<EngineDocument> {
public:
    // `changed` runs when an answer differs from the one kept before, and when the engine refuses
    // a page. The document must be shared, and WatchCertificateErrors called, before it is used.
    EngineDocument(QWebEnginePage* page, std::function<void()> changed);

    // Notes the certificate errors of the page's loads.
    void WatchCertificateErrors();

    QString Address() const override { return page_ ? page_->url().toString() : QString(); }
    void Load(const QUrl& address) override;
    void Replace(const QString& html) override;
    void Request() override;
    const std::optional<QString>& LastHtml() const override { return lastHtml_; }
    const std::optional<QString>& LoadProblem() const override { return loadProblem_; }

private:
    void LeaveDocument();
    void Answer(unsigned request, const QVariant& result);

    QPointer<QWebEnginePage> page_;  // null once its view is gone
    std::function<void()> changed_;
    unsigned generation_ = 1;
    unsigned lastRequest_ = 0;
    unsigned settledUpTo_ = 0;  // requests up to this number have no say any more
    QElapsedTimer askedAt_;
    std::optional<QString> lastHtml_;
    std::optional<QString> loadProblem_;
};

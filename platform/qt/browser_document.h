// The browser control's live document, read back as the engine serialises it.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <memory>
#include <optional>

// runJavaScript answers asynchronously, so the serialisation is requested in the background and
// the last answer is kept. A load started from here begins a new generation. Until the new
// document has committed, requests are still answered by the old one, so every document is
// stamped, in a script world of its own, with the generation in which it was first asked (the
// old one is stamped just before a load leaves it); only answers from a document of the current
// generation count. Requests are numbered too, so that a late answer never replaces a newer one.
class BrowserDocument : public std::enable_shared_from_this<BrowserDocument> {
public:
    // `changed` runs when an answer differs from the one kept before.
    BrowserDocument(QWebEnginePage* page, std::function<void()> changed);

    // Notes the certificate errors of the page's loads; called once the document is shared.
    void WatchCertificateErrors();
    void Load(const QUrl& address);
    void Replace(const QString& html);
    // Asks for a fresh serialisation unless one is already on its way.
    void Request();
    const std::optional<QString>& LastHtml() const { return lastHtml_; }
    // Why the engine refused the page of the last load (its certificate), in a few words.
    const std::optional<QString>& LoadProblem() const { return loadProblem_; }

private:
    void LeaveDocument();
    void Answer(unsigned request, const QVariant& result);

    QPointer<QWebEnginePage> page_;
    std::function<void()> changed_;
    unsigned generation_ = 1;
    unsigned lastRequest_ = 0;
    unsigned settledUpTo_ = 0;  // requests up to this number have no say any more
    QElapsedTimer askedAt_;
    std::optional<QString> lastHtml_;
    std::optional<QString> loadProblem_;
};

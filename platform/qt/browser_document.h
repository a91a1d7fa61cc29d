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
// Starting the engine takes a while, so the page is made only when Start is called or the document
// is first used, whichever comes first.
class BrowserDocument : public std::enable_shared_from_this<BrowserDocument> {
public:
    // `makePage` starts the engine and gives the page (null when it cannot); `changed` runs when an
    // answer differs from the one kept before. The document must be shared before it is used.
    BrowserDocument(std::function<QWebEnginePage*()> makePage, std::function<void()> changed);

    // Makes the page now, unless it was made before.
    void Start();
    // The address of the page's document; empty before the page is made.
    QString Address() const { return page_ ? page_->url().toString() : QString(); }
    void Load(const QUrl& address);
    void Replace(const QString& html);
    // Asks for a fresh serialisation unless one is already on its way.
    void Request();
    const std::optional<QString>& LastHtml() const { return lastHtml_; }
    // Why the engine refused the page of the last load (its certificate), in a few words.
    const std::optional<QString>& LoadProblem() const { return loadProblem_; }

private:
    // The page, made first if need be; null once it is gone.
    QWebEnginePage* Page();
    // Notes the certificate errors of the page's loads.
    void WatchCertificateErrors();
    void LeaveDocument();
    void Answer(unsigned request, const QVariant& result);

    std::function<QWebEnginePage*()> makePage_;  // empty once called
    QPointer<QWebEnginePage> page_;
    std::function<void()> changed_;
    unsigned generation_ = 1;
    unsigned lastRequest_ = 0;
    unsigned settledUpTo_ = 0;  // requests up to this number have no say any more
    QElapsedTimer askedAt_;
    std::optional<QString> lastHtml_;
    std::optional<QString> loadProblem_;
};

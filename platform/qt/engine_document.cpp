#include "platform/qt/engine_document.h"

#include <QWebEngineCertificateError>
#include <QWebEngineScript>
#include <utility>

namespace {

// Marks the document with `generation` unless it carries a mark already.
QString StampScript(unsigned generation)
{
    return u"if (window.certledgerGeneration === undefined) window.certledgerGeneration = %1;"_qs.arg(generation);
}

// The document's generation and its serialisation (null without a document element).
QString ReadScript(unsigned generation)
{
    return StampScript(generation) +
           u"[window.certledgerGeneration,"
           u" document.documentElement ? document.documentElement.outerHTML : null]"_qs;
}

// A renderer that is busy or gone may never answer; after this long the next request goes out
// anyway, so a reader is never stuck, and at most one request per period is outstanding.
constexpr qint64 GIVE_UP_ON_ANSWER_MS = 1000;

// The engine's verdict in the words the HTTP fetch uses where it can.
QString CertificateProblemText(const QWebEngineCertificateError& error)
{
    switch (error.type()) {
        case QWebEngineCertificateError::CertificateAuthorityInvalid:
            return u"certificate not trusted (unknown issuer or self-signed)"_qs;
        case QWebEngineCertificateError::CertificateCommonNameInvalid:
            return u"certificate is for another host, not this one"_qs;
        case QWebEngineCertificateError::CertificateDateInvalid:
            return u"certificate expired or not yet valid"_qs;
        default:
            return u"certificate not accepted (%1)"_qs.arg(error.description());
    }
}

}  // namespace

EngineDocument::EngineDocument(QWebEnginePage* page, std::function<void()> changed)
    : page_(page), changed_(std::move(changed))
{
}

void EngineDocument::WatchCertificateErrors()
{
    // A certificate error that is neither accepted nor deferred refuses the page, as it must; it
    // is only noted, so the fetch can say why no page came.
    std::weak_ptr<EngineDocument> self = weak_from_this();
    QObject::connect(page_, &QWebEnginePage::certificateError, [self](const QWebEngineCertificateError& error) {
        if (auto document = self.lock()) {
            document->loadProblem_ = CertificateProblemText(error);
            document->changed_();
        }
    });
}

void EngineDocument::Load(const QUrl& address)
{
    if (!page_) return;
    LeaveDocument();
    loadProblem_.reset();
    page_->load(address);
}

void EngineDocument::Replace(const QString& html)
{
    if (!page_) return;
    LeaveDocument();
    loadProblem_.reset();
    page_->setHtml(html);
}

void EngineDocument::LeaveDocument()
{
    // The application's own script world: the page's scripts can neither see nor forge the mark.
    page_->runJavaScript(StampScript(generation_), QWebEngineScript::ApplicationWorld);
    ++generation_;
    settledUpTo_ = lastRequest_;
    lastHtml_.reset();
}

void EngineDocument::Request()
{
    bool waitingForAnswer = settledUpTo_ < lastRequest_ && askedAt_.elapsed() < GIVE_UP_ON_ANSWER_MS;
    if (waitingForAnswer || !page_) return;
    unsigned request = ++lastRequest_;
    askedAt_.start();
    std::weak_ptr<EngineDocument> self = weak_from_this();
    page_->runJavaScript(ReadScript(generation_), QWebEngineScript::ApplicationWorld,
                         [self, request](const QVariant& result) {
                             if (auto document = self.lock()) document->Answer(request, result);
                         });
}

void EngineDocument::Answer(unsigned request, const QVariant& result)
{
    if (request <= settledUpTo_) return;
    settledUpTo_ = request;
    QVariantList answer = result.toList();
    if (answer.size() != 2 || answer[0].toUInt() != generation_) return;  // the document that was left
    if (answer[1].typeId() != QMetaType::QString) return;                 // no document element (yet)
    QString html = answer[1].toString();
    // Only a change wakes the waiting loop; waking it on every answer would keep it spinning on
    // round trips to the renderer.
    if (lastHtml_ == html) return;
    lastHtml_ = std::move(html);
    changed_();
}

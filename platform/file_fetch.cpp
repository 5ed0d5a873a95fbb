/*
 * Downloads one URL into a file over HTTP or HTTPS while watching time and size. Signal handlers
 * on the reply write the body and record in a shared state why they aborted; once the reply has
 * finished, get turns that record into an exception or a status. A single timer slot first limits
 * the wait for headers and then the silence between pieces of the body. Since the fetch object may
 * be destroyed during the wait, everything needed afterwards lives in locals or shared state.
 */
#include "platform/file_fetch.h"

#include "kit/clock.h"
#include "platform/http_client.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include "kit/qt_await.h"

namespace platform {

namespace {

// Gives 0 when no HTTP response arrived, because the attribute is then an invalid variant.
int statusOf(QNetworkReply *reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Deletion is deferred because the fetch may be destroyed from inside a signal of one of the
// manager's replies.
void releaseLater(QNetworkAccessManager *nam) {
    if (nam) nam->deleteLater();
}

} // namespace

// Shared with a running get, so that it can clear the pointer even after the fetch is gone.
struct FileFetch::Current {
    QPointer<QNetworkReply> reply;
};

FileFetch::FileFetch()
    : _nam(new QNetworkAccessManager(), &releaseLater), _current(std::make_shared<Current>()) {
    _nam->setAutoDeleteReplies(false);
}

FileFetch::~FileFetch() { close(); }

void FileFetch::close() {
    // Set before the abort, which can emit finished at once: code that runs in response then
    // already finds the client closed.
    _closed = true;
    if (QNetworkReply *reply = _current->reply) reply->abort();
}

kit::Task<int> FileFetch::get(QUrl url, QString path, Progress onProgress,
                              std::int64_t headerTimeoutMs, Limits limits) {
    if (_closed) throw HttpClientException("Client is already closed");
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw HttpClientException("Unsupported URL: " + url.toString().toStdString());

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    applyRedirectPolicy(request, limits.sameOriginOnly);
    QNetworkReply *reply = _nam->get(request);
    auto current = _current;
    current->reply = reply;
    const auto tooLong = limits.maxBytes ? limitBody(reply, *limits.maxBytes) : nullptr;

    struct State {
        QFile file;
        bool headerSeen = false;
        bool timedOut = false;
        bool stalled = false;
        bool tooLarge = false;
        bool writeFailed = false;
        bool opened = false;
        std::int64_t received = 0;
        // Until the response starts: the header time-out; from then on: the idle time-out,
        // started again by every piece of the body.
        kit::TimerPtr watch;
    };
    auto state = std::make_shared<State>();
    state->file.setFileName(path);

    QPointer<QNetworkReply> guard(reply);
    // The timer callbacks hold the state weakly because the state owns the timer; a strong
    // reference would form a cycle and keep both alive.
    std::weak_ptr<State> weakState = state;
    const std::int64_t idleMs = limits.idleTimeoutMs;
    // Replaces the timer in the slot, so each call starts the full idle time again and also ends
    // the header time-out.
    auto watchBody = [guard, weakState, idleMs] {
        auto s = weakState.lock();
        if (!s) return;
        s->watch = kit::Clock::I().oneShot(idleMs, [guard, weakState] {
            if (auto s = weakState.lock()) s->stalled = true;
            if (guard) guard->abort();
        });
    };
    state->watch = kit::Clock::I().oneShot(headerTimeoutMs, [guard, weakState] {
        auto s = weakState.lock();
        if (!s || s->headerSeen) return;
        s->timedOut = true;
        if (guard) guard->abort();
    });
    const std::optional<std::int64_t> maxBytes = limits.maxBytes;
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply, [reply, state, watchBody, maxBytes] {
            // A body announced over the limit is refused before any of it is read.
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (maxBytes && statusOf(reply) == 200 && length.isValid() &&
                length.toLongLong() > *maxBytes) {
                state->tooLarge = true;
                reply->abort();
                return;
            }
            if (state->headerSeen) return;
            state->headerSeen = true;
            watchBody();
        });
    QObject::connect(
        reply, &QNetworkReply::readyRead, reply, [reply, state, onProgress, watchBody, maxBytes] {
            const QByteArray chunk = reply->readAll();
            // Restarted before the status check, so a slowly arriving error page is not taken for
            // a stall either.
            if (!chunk.isEmpty()) watchBody();
            // Redirects and error pages carry bodies of their own; only a 200 body is the file.
            if (statusOf(reply) != 200 || state->writeFailed) return;
            if (!state->file.isOpen() &&
                !state->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                state->writeFailed = true;
                reply->abort();
                return;
            }
            state->opened = true;
            if (state->file.write(chunk) != chunk.size()) {
                state->writeFailed = true;
                reply->abort();
                return;
            }
            state->received += chunk.size();
            // Catches bodies with no announced length or a wrong one: with a limit of 1000, 900
            // bytes received plus a chunk of 200 make 1100 and abort. The extra bytes are already
            // written, but the cleanup removes the file.
            if (maxBytes && state->received > *maxBytes) {
                state->tooLarge = true;
                reply->abort();
                return;
            }
            if (onProgress) {
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                // A total of 0 tells the callback that the length is unknown.
                onProgress(state->received, length.isValid() ? length.toLongLong() : 0);
            }
        });

    // From here on `this` may be gone: the fetch can be destroyed while the reply is awaited.
    if (!reply->isFinished()) {
        try {
            auto finished = kit::nextSignal(reply, &QNetworkReply::finished);
            co_await std::move(finished);
        } catch (const kit::StateError &) {
            // The reply went with its manager.
        }
    }

    state->watch.reset();
    // The comparison leaves the pointer alone if a later get has stored its own reply there.
    if (current->reply == reply) current->reply = nullptr;
    if (state->file.isOpen()) state->file.close();
    // Whatever fails below leaves no partial file behind.
    struct RemoveUnlessKept {
        QFile &file;
        bool keep = false;
        ~RemoveUnlessKept() {
            if (!keep && file.exists()) file.remove();
        }
    } cleanup{state->file, !state->opened};
    if (!guard) throw HttpClientException("Request aborted");
    reply->deleteLater();

    // The recorded reasons are tested before the reply's own error, because an abort also sets one
    // and would hide them behind a plain cancellation.
    if (state->timedOut) throw kit::TimeoutError("HTTP response not started", headerTimeoutMs);
    if (state->stalled) throw kit::TimeoutError("HTTP body stalled", limits.idleTimeoutMs);
    if (state->tooLarge || (tooLong && *tooLong))
        throw HttpClientException("Response body longer than " + std::to_string(*limits.maxBytes) +
                                  " bytes");
    if (state->writeFailed)
        throw kit::Exception("Unable to write " + path.toStdString() + ": " +
                             state->file.errorString().toStdString());
    const int status = statusOf(reply);
    // Status 0 means that no response came; a refused redirect does have a status but is still
    // reported as a transport error.
    if (status <= 0 || refusedRedirect(reply)) std::rethrow_exception(transportErrorOf(reply));
    if (status != 200) co_return status;
    // A 200 cut off mid-body (closed, connection lost) is a failure, not a short file.
    if (reply->error() != QNetworkReply::NoError) std::rethrow_exception(transportErrorOf(reply));
    if (!state->file.exists()) {
        // An empty body still makes the file.
        if (!state->file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw kit::Exception("Unable to write " + path.toStdString());
        state->file.close();
    }
    // Set only after every check has passed; an exception thrown earlier lets the destructor
    // remove the opened file.
    cleanup.keep = true;
    co_return status;
}

} // namespace platform

#pragma once

#include "kit/task.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

struct FileFetchLimits {
    // A longer body fails the transfer with HttpClientException; none: no limit.
    std::optional<std::int64_t> maxBytes;
    // Redirects only within the address's own origin; one elsewhere fails the transfer.
    bool sameOriginOnly = false;
    // Once the response has started, a body that receives nothing for this long fails the
    // transfer with kit::TimeoutError.
    std::int64_t idleTimeoutMs = 20'000;
};

// Streams the body of one GET into a file, with progress. The response must start within
// `headerTimeoutMs` of kit::Clock; the body may take as long as it takes as long as it keeps
// arriving (see FileFetchLimits::idleTimeoutMs). Transport failures
// are the errors of platform::HttpClient (kit::TimeoutError, SocketException, TlsException,
// HttpClientException, HttpProtocolException).
class FileFetch {
public:
    using Limits = FileFetchLimits;

    // Bytes received so far and the expected total, 0 while unknown.
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

    FileFetch();
    // Aborts a transfer still running.
    ~FileFetch();
    FileFetch(const FileFetch &) = delete;
    FileFetch &operator=(const FileFetch &) = delete;

    // Only http and https addresses are fetched. On status 200 the body is written to `path`
    // (replaced when it exists); any other status writes nothing. Ends with the status. A
    // transfer that fails leaves no file at `path`.
    kit::Task<int> get(QUrl url, QString path, Progress onProgress = {},
                       std::int64_t headerTimeoutMs = 30'000, Limits limits = {});
    // Ends the transfer; a running `get` fails with HttpClientException.
    void close();

private:
    struct Current;
    // Released with deleteLater, never deleted at once: the fetch may end inside a callback of
    // the manager or of its reply.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> _nam;
    // Shared with the running transfer, which finishes after the fetch is gone.
    std::shared_ptr<Current> _current;
    bool _closed = false;
};

} // namespace platform

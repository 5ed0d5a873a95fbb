#include "platform/local_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <utility>

namespace platform {

namespace {

// Runs `work` on the global pool and completes on the main thread, where the completer's state
// and the awaiting coroutine live. Without an application the work runs here.
template <class T> kit::Task<T> onWorker(std::function<T()> work) {
    kit::Completer<T> done;
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    if (!app) {
        done.complete(work());
    } else {
        // The pool thread only ever touches its own copies; the completer travels back inside
        // the queued call.
        QThreadPool::globalInstance()->start([app, work = std::move(work), done]() mutable {
            T result = work();
            auto deliver = [done, result = std::move(result)]() mutable {
                done.complete(std::move(result));
            };
            if (app) QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
        });
    }
    auto pending = done.future();
    T value = co_await std::move(pending);
    co_return value;
}

} // namespace

kit::Task<bool> fileExists(QString path) {
    return onWorker<bool>([path] { return QFileInfo(path).isFile(); });
}

kit::Task<QImage> readImage(QString path, QSize cover) {
    return onWorker<QImage>([path, cover] {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // Sizes here are those stored in the file; the turn comes after scaling.
        const QSize full = reader.size();
        QSize box = cover;
        if (reader.transformation() & QImageIOHandler::TransformationRotate90) box.transpose();
        if (box.isValid() && !box.isEmpty() && full.isValid() &&
            (full.width() > box.width() || full.height() > box.height()))
            reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatioByExpanding));
        QImage image;
        if (!reader.read(&image)) return QImage();
        return image;
    });
}

} // namespace platform

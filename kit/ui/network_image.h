#pragma once

#include "kit/task.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace kit {

// Fetches the body at an http or https address; fails with a kit::Exception on any error.
using FetchFn = std::function<Task<QByteArray>(QUrl)>;

// The fetcher used by views that are given none; the app installs one at start-up. None
// installed: every fetch fails.
void setDefaultFetcher(FetchFn fetch);
const FetchFn &defaultFetcher();

// Only absolute http and https addresses with a host are fetched; anything else (file, data,
// relative paths, other schemes) is refused.
bool isFetchableUrl(const QUrl &url);

// Shows a picture from the network: the placeholder while it loads, the error widget when the
// address is refused, the fetch fails or the bytes are no picture.
class NetworkImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { empty, loading, loaded, failed };
    enum class Fit { cover, contain };

    explicit NetworkImageView(QWidget *parent = nullptr);
    ~NetworkImageView() override;

    // Takes over the widgets; each fills the view while shown.
    void setPlaceholder(QWidget *w);
    void setErrorWidget(QWidget *w);
    void setFetcher(FetchFn fetch) { _fetch = std::move(fetch); }
    void setFit(Fit fit);

    // Starts loading `url`; a load still running for an earlier address is dropped.
    void setUrl(const QString &url);
    QString url() const { return _url; }
    State state() const { return _state; }
    const QImage &image() const { return _image; }

Q_SIGNALS:
    void stateChanged(kit::NetworkImageView::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static Task<> load(QPointer<NetworkImageView> self, FetchFn fetch, QUrl url, quint64 gen);
    void setState(State s);
    void layoutChildren();

    QString _url;
    QImage _image;
    State _state = State::empty;
    Fit _fit = Fit::cover;
    quint64 _generation = 0;
    FetchFn _fetch;
    QPointer<QWidget> _placeholder;
    QPointer<QWidget> _error;
};

} // namespace kit

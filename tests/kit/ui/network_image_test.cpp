/*
 * Checks how an image view moves between its empty, loading, loaded and failed states as addresses
 * are set and answers come in. The network is replaced by a fetcher coroutine that notes the
 * address and then waits on a completer, so the test decides when, in what order and with what
 * each request ends. Completing one resumes the fetch at once, and the view's state can be checked
 * on the next line.
 */
#include "kit/errors.h"
#include "kit/ui/network_image.h"
#include "testing/fake_clock.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

QByteArray pngBytes(QColor c) {
    QImage img(4, 2, QImage::Format_ARGB32);
    img.fill(c);
    QByteArray out;
    // The buffer writes straight into out, so the bytes are complete once save returns.
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// Answers each address when the test says so.
struct FakeNet {
    // Keyed by the text of the QUrl, so a lookup must use that form. Asking for the same address
    // again replaces its completer.
    std::map<QString, kit::Completer<QByteArray>> pending;
    std::vector<QString> asked;
};

// The coroutine holds its own share of net, so it can finish after the view or the fixture is
// gone.
kit::Task<QByteArray> fetchFrom(std::shared_ptr<FakeNet> net, QUrl url) {
    net->asked.push_back(url.toString());
    kit::Completer<QByteArray> c;
    // Stored before the wait. Copies share one state, so completing the one in the map resumes
    // this coroutine.
    net->pending[url.toString()] = c;
    QByteArray bytes = co_await c;
    co_return bytes;
}

class NetworkImageTest : public ::testing::Test {
protected:
    NetworkImageTest() {
        view.resize(100, 50);
        auto *placeholder = new QLabel("…");
        placeholder->setObjectName("placeholder");
        auto *error = new QLabel("x");
        error->setObjectName("error");
        view.setPlaceholder(placeholder);
        view.setErrorWidget(error);
        // Captures the shared pointer and not the fixture, so the fetcher does not depend on the
        // fixture's lifetime.
        view.setFetcher([n = net](QUrl u) { return fetchFrom(n, std::move(u)); });
        view.show();
    }
    // The body runs before the members are destroyed, so the view still exists when these answers
    // arrive. Requests that a test has already answered are completed a second time, which must do
    // no harm.
    ~NetworkImageTest() override {
        // Ends the fetches a test left waiting, so that no coroutine stays suspended.
        for (auto &[url, c] : net->pending)
            c.complete(QByteArray());
    }
    // A child counts as visible only while its parents are shown, which is why the constructor
    // shows the view.
    bool shown(const char *name) { return view.findChild<QWidget *>(name)->isVisible(); }

    std::shared_ptr<FakeNet> net = std::make_shared<FakeNet>();
    kit::NetworkImageView view;
};

TEST_F(NetworkImageTest, ThePlaceholderStandsInUntilThePictureArrives) {
    view.setUrl("https://cdn.example.test/a.png");
    EXPECT_EQ(view.state(), kit::NetworkImageView::State::loading);
    EXPECT_TRUE(shown("placeholder"));
    EXPECT_FALSE(shown("error"));
    net->pending.at("https://cdn.example.test/a.png").complete(pngBytes(Qt::red));
    EXPECT_EQ(view.state(), kit::NetworkImageView::State::loaded);
    EXPECT_EQ(view.image().size(), QSize(4, 2));
    EXPECT_FALSE(shown("placeholder"));
    EXPECT_FALSE(shown("error"));
    const QImage drawn = view.grab().toImage();
    // The 4 by 2 picture and the 100 by 50 view have the same 2:1 shape, and the pixel read is the
    // centre.
    EXPECT_EQ(QColor(drawn.pixel(50, 25)), QColor(Qt::red));
}

TEST_F(NetworkImageTest, FailuresShowTheReplacement) {
    struct Case {
        const char *what;
        std::function<void(kit::Completer<QByteArray>)> answer;
    };
    // A failed request, bytes that arrive but do not decode, and no bytes at all must end the same
    // way.
    const Case cases[] = {
        {"fetch error", [](auto c) { c.completeError(kit::Exception("HTTP 404")); }},
        {"not a picture", [](auto c) { c.complete(QByteArray("<html>")); }},
        {"empty body", [](auto c) { c.complete(QByteArray()); }},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets an address of its own, so its completer is not one that an earlier case
        // has used.
        const QString url = QString("http://cdn.example.test/%1.png").arg(i++);
        view.setUrl(url);
        c.answer(net->pending.at(url));
        EXPECT_EQ(view.state(), kit::NetworkImageView::State::failed);
        EXPECT_TRUE(shown("error"));
        EXPECT_FALSE(shown("placeholder"));
    }
}

TEST_F(NetworkImageTest, OnlyHttpAndHttpsAddressesAreFetched) {
    const char *refused[] = {
        "file:///etc/passwd",  "ftp://host/a.png", "/tmp/a.png",      "data:image/png;base64,AAAA",
        "javascript:alert(1)", "https://",         "not a url at all"};
    for (const char *u : refused) {
        SCOPED_TRACE(u);
        view.setUrl(u);
        EXPECT_EQ(view.state(), kit::NetworkImageView::State::failed);
    }
    // A failed state alone could also come from a failed request; this shows that the fetcher was
    // not even called.
    EXPECT_TRUE(net->asked.empty());
    view.setUrl("HTTPS://cdn.example.test/ok.png");
    EXPECT_EQ(net->asked.size(), 1u) << "the scheme is case-insensitive";
    view.setUrl("");
    // An empty address is a state of its own and not a failure.
    EXPECT_EQ(view.state(), kit::NetworkImageView::State::empty);
}

TEST_F(NetworkImageTest, ALateAnswerForAnEarlierAddressIsDropped) {
    view.setUrl("https://a.example.test/1.png");
    view.setUrl("https://a.example.test/2.png");
    // The newer address is answered first, so the red answer to the older one comes last and must
    // not replace the blue picture.
    net->pending.at("https://a.example.test/2.png").complete(pngBytes(Qt::blue));
    net->pending.at("https://a.example.test/1.png").complete(pngBytes(Qt::red));
    EXPECT_EQ(view.url(), "https://a.example.test/2.png");
    EXPECT_EQ(QColor(view.image().pixel(0, 0)), QColor(Qt::blue));
}

TEST(NetworkImage, AViewDeletedWhileLoadingIgnoresTheAnswer) {
    auto net = std::make_shared<FakeNet>();
    auto view = std::make_unique<kit::NetworkImageView>();
    view->setFetcher([net](QUrl u) { return fetchFrom(net, std::move(u)); });
    view->setUrl("https://a.example.test/1.png");
    // Only the view goes; the fetch stays suspended on the completer held in net.
    view.reset();
    net->pending.begin()->second.complete(pngBytes(Qt::red));
    SUCCEED() << "no access to the deleted view (ASan would report it)";
}

TEST(NetworkImage, WithoutAnyFetcherTheViewFails) {
    // Clears the shared default, so the view has neither a fetcher of its own nor one to fall back
    // on.
    kit::setDefaultFetcher({});
    kit::NetworkImageView view;
    view.setUrl("https://a.example.test/1.png");
    EXPECT_EQ(view.state(), kit::NetworkImageView::State::failed);
}

} // namespace

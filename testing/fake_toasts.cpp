/*
 * Routes the work of every notification instance into one centre owned by the test. The centre
 * installs a factory, and each instance it makes keeps a reference to the centre, so the centre
 * must outlive them. An instance stores its response callback in init and files it under the id in
 * show, which is how a later click finds the instance to answer.
 */
#include "fake_toasts.h"

#include "kit/errors.h"

namespace testing_support {

namespace {
// Set before the factory goes in and cleared after it is taken out, because the factory lambda
// dereferences it.
FakeToastCenter *g_center = nullptr;
} // namespace

class FakeToasts : public platform::Toasts {
public:
    explicit FakeToasts(FakeToastCenter &c) : _c(c) {}

    QString platformName() const override { return QStringLiteral("test"); }

    kit::Task<> init(platform::ToastIdentity identity, OnResponse onResponse) override {
        // Thrown before anything is stored, so a failed init leaves no identity and no callback.
        if (_c.failInit) throw kit::PlatformException("init_failed", "no notification centre");
        _c.inits.push_back(std::move(identity));
        _onResponse = std::move(onResponse);
        co_return;
    }
    kit::Task<> show(int id, QString title, QString body, QString payload, bool sound) override {
        if (_c.failShow) throw kit::PlatformException("show_failed", "refused");
        FakeToastCenter::Shown s{id, title, body, payload, sound};
        _c.shows.push_back(s);
        _c.active[id] = s;
        // A show before init files an empty callback here, which click skips.
        _c._clickOf[id] = _onResponse;
        co_return;
    }
    kit::Task<> cancel(int id) override {
        _c.cancels.push_back(id);
        _c.active.erase(id);
        co_return;
    }
    kit::Task<> cancelAll() override {
        _c.cancels.push_back(-1);
        _c.active.clear();
        co_return;
    }
    kit::Task<int> activeCount() override { co_return static_cast<int>(_c.active.size()); }
    kit::Task<std::optional<QString>> launchPayload() override { co_return _c.launchPayload; }
    bool hasPackageIdentity() override { return _c.packageIdentity; }
    bool openSystemSettings() override {
        ++_c.settingsOpened;
        return true;
    }

private:
    FakeToastCenter &_c;
    OnResponse _onResponse;
};

FakeToastCenter::FakeToastCenter() {
    g_center = this;
    platform::Toasts::installFactory([] {
        ++g_center->_made;
        return std::make_unique<FakeToasts>(*g_center);
    });
}

FakeToastCenter::~FakeToastCenter() {
    platform::Toasts::installFactory({});
    g_center = nullptr;
}

bool FakeToastCenter::click(int id) {
    auto shown = active.find(id);
    if (shown == active.end()) return false;
    // Copied before the erase destroys its entry. The erase comes before the callback, so the
    // handler already finds the notification gone.
    const QString payload = shown->second.payload;
    active.erase(shown);
    auto fn = _clickOf[id];
    if (fn) fn(payload);
    return true;
}

} // namespace testing_support

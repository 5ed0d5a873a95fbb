// Windows toast notifications through the system's notification runtime (its WinRT ABI, with
// the interfaces declared in platform/win32/toast_abi.h).
// An unpackaged program is known to the action centre by a start-menu shortcut that carries
// its application user model id and the class id of its activator; a click reaches the program
// through that COM class, also when the click starts the program.
#include "platform/toasts.h"

#include "kit/clock.h"
#include "kit/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QStandardPaths>

#include "platform/win32/toast_abi.h"

#include <windows.h>

#include <propkey.h>
#include <propvarutil.h>
#include <roapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>
#include <wrl/wrappers/corewrappers.h>

#include <atomic>
#include <new>
#include <memory>
#include <optional>

namespace platform {

namespace {

using Microsoft::WRL::ComPtr;
using Microsoft::WRL::Wrappers::HStringReference;
namespace abi = toast_abi;

// The group of every toast of the program; the tag is the decimal id.
const wchar_t kGroup[] = L"sarn";
// How long a start by a click waits for the system to hand over the click.
constexpr std::int64_t kLaunchWaitMs = 5'000;
// Against the limit above this gives at most 5000 / 50 = 100 polls.
constexpr std::int64_t kLaunchPollMs = 50;

// Turns a failed call into an exception that carries the code and the step. Success codes other
// than S_OK pass too, such as the S_FALSE that RoInitialize gives on a thread already initialised.
void check(HRESULT hr, const char *what) {
    if (SUCCEEDED(hr)) return;
    // The cast to unsigned keeps a minus sign out of the hexadecimal text: E_FAIL becomes
    // "80004005".
    throw kit::PlatformException(QString::number(static_cast<quint32>(hr), 16).toStdString(),
                                 std::string(what) + " failed");
}

std::wstring wide(const QString &s) { return s.toStdWString(); }

// Makes text fit for the toast's XML. The ampersand has to go first, because the later
// replacements bring in ampersands of their own: "a<b" becomes "a&lt;b", but with the ampersand
// last it would end as "a&amp;lt;b". Quotes are replaced as well, since the payload is placed
// inside an attribute.
QString escaped(QString s) {
    s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    s.replace('"', "&quot;").replace('\'', "&apos;");
    return s;
}

// Clicks arrive on a COM thread: each one is handed to the event loop, to the receiver alive at
// that time.
struct ClickSink {
    Toasts::OnResponse onResponse;
    // Set while the process waits for the click that started it.
    bool awaitingLaunch = false;
    // Keeps the first click that arrives during the wait; further ones go to onResponse. An empty
    // payload also ends the wait, because the optional then has a value.
    std::optional<QString> launchPayload;
};
// COM obtains activators through the factory, which knows no WindowsToasts, so the two sides meet
// in this process-wide object.
std::shared_ptr<ClickSink> g_sink = std::make_shared<ClickSink>();

// The reference count of the two COM objects below; each deletes itself at zero.
template <class Interface> class ComObject : public Interface {
public:
    virtual ~ComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
            *out = static_cast<Interface *>(this);
            // The caller gets a reference of its own and has to release it.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because _refs no longer exists after the delete.
        const ULONG left = --_refs;
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at one: the creator owns the first reference and passes it to a ComPtr with Attach,
    // which adds none.
    std::atomic<ULONG> _refs{1};
};

class Activator : public ComObject<abi::INotificationActivationCallback> {
public:
    // Called by COM for a click on a toast; invokedArgs is the launch attribute that show() wrote.
    // The call only queues the work and returns, so the receiver runs on the application object's
    // thread and its outcome never reaches COM.
    HRESULT STDMETHODCALLTYPE Activate(LPCWSTR, LPCWSTR invokedArgs,
                                       const abi::NotificationUserInputData *, ULONG) override {
        // Copied now, because the queued lambda runs after this call has returned and the caller's
        // buffer may be gone.
        const QString payload = QString::fromWCharArray(invokedArgs ? invokedArgs : L"");
        // Held weakly, so a click still queued when the sink is destroyed is dropped instead of
        // keeping the sink alive.
        std::weak_ptr<ClickSink> sink = g_sink;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [sink, payload] {
                auto s = sink.lock();
                if (!s) return;
                // During launchPayload() the first click is its answer and is not reported to
                // onResponse as well, so one click is not handled twice.
                if (s->awaitingLaunch && !s->launchPayload) {
                    s->launchPayload = payload;
                    return;
                }
                if (s->onResponse) s->onResponse(payload);
            },
            Qt::QueuedConnection);
        return S_OK;
    }
};

class ActivatorFactory : public ComObject<IClassFactory> {
public:
    // The new activator starts with one reference, QueryInterface adds the caller's, and the
    // ComPtr drops the first on return: 1, 2, 1. If the interface is not supported, that last
    // release deletes the object.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<Activator> activator;
        activator.Attach(new (std::nothrow) Activator);
        return activator ? activator->QueryInterface(riid, out) : E_OUTOFMEMORY;
    }
    // Locks are accepted but not counted: they have no influence on how long the process runs.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// HKCU\Software\Classes\CLSID\{activator}\LocalServer32 = "<program>": the system starts the
// program for a click on a toast once it has ended.
void registerLocalServer(const QString &activatorId) {
    const std::wstring key = L"Software\\Classes\\CLSID\\" + wide(activatorId) + L"\\LocalServer32";
    // The quotes keep a path with spaces together as one program name in the command line.
    const std::wstring program =
        L"\"" + wide(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())) + L"\"";
    // RegSetKeyValueW creates missing keys and returns a Win32 code, hence the conversion. The
    // size is in bytes and includes the terminating null: 10 characters of two bytes each give (10
    // + 1) * 2 = 22.
    check(HRESULT_FROM_WIN32(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ,
                                             program.c_str(),
                                             DWORD((program.size() + 1) * sizeof(wchar_t)))),
          "register the activator");
}

// The start-menu shortcut that names the program for the action centre.
void ensureShortcut(const ToastIdentity &identity) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const std::wstring path =
        wide(QDir::toNativeSeparators(QDir(folder).filePath(identity.appName + ".lnk")));
    ComPtr<IShellLinkW> link;
    check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)),
          "create a shortcut");
    check(link->SetPath(
              wide(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())).c_str()),
          "set the shortcut's program");
    ComPtr<IPropertyStore> props;
    check(link.As(&props), "open the shortcut's properties");
    PROPVARIANT aumid;
    // The variant owns a copy of the string, which PropVariantClear frees once the store has taken
    // the value.
    check(InitPropVariantFromString(wide(identity.appUserModelId).c_str(), &aumid),
          "write the user model id");
    check(props->SetValue(PKEY_AppUserModel_ID, aumid), "set the user model id");
    PropVariantClear(&aumid);
    GUID clsid;
    check(CLSIDFromString(wide(identity.activatorId).c_str(), &clsid), "read the activator id");
    PROPVARIANT activator;
    check(InitPropVariantFromCLSID(clsid, &activator), "write the activator id");
    check(props->SetValue(abi::kToastActivatorClsidKey, activator), "set the activator");
    PropVariantClear(&activator);
    // Has to come before the save: the properties reach the link only with the commit, and the
    // file is written from the link.
    check(props->Commit(), "store the shortcut's properties");
    ComPtr<IPersistFile> file;
    check(link.As(&file), "open the shortcut file");
    check(file->Save(path.c_str(), TRUE), "save the shortcut");
}

class WindowsToasts : public Toasts {
public:
    // A cookie of zero means that no class object was registered. Clearing the receiver makes
    // clicks that are already queued end without a call into an owner that may be gone.
    ~WindowsToasts() override {
        if (_cookie) CoRevokeClassObject(_cookie);
        g_sink->onResponse = nullptr;
    }

    QString platformName() const override { return QStringLiteral("windows"); }

    // The order matters: the runtime has to be started before the COM and WinRT calls, and the
    // receiver is stored last, so a failed init() does not replace the one set before.
    kit::Task<> init(ToastIdentity identity, OnResponse onResponse) override {
        const HRESULT ro = RoInitialize(RO_INIT_SINGLETHREADED);
        // RPC_E_CHANGED_MODE means the thread already runs in the other apartment model; COM is
        // usable there, so it is no failure.
        if (FAILED(ro) && ro != RPC_E_CHANGED_MODE) check(ro, "start the notification runtime");
        _aumid = identity.appUserModelId;
        check(SetCurrentProcessExplicitAppUserModelID(wide(_aumid).c_str()), "set the user model");
        // A packaged program has its identity and activator declared in its package manifest, so
        // it needs neither the shortcut nor the registry entry.
        if (!hasPackageIdentity()) {
            ensureShortcut(identity);
            registerLocalServer(identity.activatorId);
        }
        GUID clsid;
        check(CLSIDFromString(wide(identity.activatorId).c_str(), &clsid), "read the activator id");
        // A repeated init() keeps the class object registered by the first one; a second
        // registration would overwrite the cookie needed to revoke it.
        if (!_cookie) {
            ComPtr<ActivatorFactory> factory;
            factory.Attach(new ActivatorFactory);
            check(CoRegisterClassObject(clsid, factory.Get(), CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE, &_cookie),
                  "register the activator");
        }
        check(RoGetActivationFactory(HStringReference(abi::kToastManagerClass).Get(),
                                     IID_PPV_ARGS(&_manager)),
              "reach the notification manager");
        // The wide string and the string reference over it are temporaries that live until the end
        // of the full expression, which covers the call. Storing the reference in a variable would
        // leave it pointing at freed text.
        check(_manager->CreateToastNotifierWithId(HStringReference(wide(_aumid).c_str()).Get(),
                                                  &_notifier),
              "create the notifier");
        ComPtr<abi::IToastNotificationManagerStatics2> manager2;
        check(_manager.As(&manager2), "reach the notification history");
        check(manager2->get_History(&_history), "reach the notification history");
        g_sink->onResponse = std::move(onResponse);
        co_return;
    }

    kit::Task<> show(int id, QString title, QString body, QString payload, bool sound) override {
        ready();
        // The three-argument form of arg() replaces all places in one pass, so a payload that
        // contains "%2" stays as it is. With chained calls the title would be inserted into it.
        QString xml =
            QStringLiteral("<toast launch=\"%1\"><visual><binding template=\"ToastGeneric\">"
                           "<text>%2</text><text>%3</text></binding></visual>")
                .arg(escaped(payload), escaped(title), escaped(body));
        // Without an audio element the system's default notification sound plays.
        if (!sound)
            xml += QStringLiteral("<audio src=\"ms-winsoundevent:Notification.Default\" "
                                  "silent=\"true\" loop=\"false\"/>");
        xml += QStringLiteral("</toast>");
        ComPtr<IInspectable> made;
        check(RoActivateInstance(HStringReference(abi::kXmlDocumentClass).Get(), &made),
              "create the toast's XML");
        // The XML object is used through two interfaces: this one parses the text, and
        // IXmlDocument below is what the toast factory takes.
        ComPtr<abi::IXmlDocumentIO> io;
        check(made.As(&io), "read the toast's XML");
        check(io->LoadXml(HStringReference(wide(xml).c_str()).Get()), "load the toast's XML");
        ComPtr<abi::IXmlDocument> doc;
        check(made.As(&doc), "read the toast's XML");
        ComPtr<abi::IToastNotificationFactory> factory;
        check(RoGetActivationFactory(HStringReference(abi::kToastClass).Get(),
                                     IID_PPV_ARGS(&factory)),
              "reach the toast factory");
        ComPtr<abi::IToastNotification> toast;
        check(factory->CreateToastNotification(doc.Get(), &toast), "create the toast");
        ComPtr<abi::IToastNotification2> tagged;
        check(toast.As(&tagged), "tag the toast");
        // Tag and group together identify a toast: showing id 7 again replaces the toast tagged
        // "7", and cancel(7) finds it by the same pair.
        check(tagged->put_Tag(HStringReference(wide(QString::number(id)).c_str()).Get()),
              "tag the toast");
        check(tagged->put_Group(HStringReference(kGroup).Get()), "group the toast");
        check(_notifier->Show(toast.Get()), "show the toast");
        co_return;
    }

    kit::Task<> cancel(int id) override {
        ready();
        // Tag, group and user model id have to match what show() and init() used, or the toast is
        // not found.
        check(_history->RemoveGroupedTagWithId(
                  HStringReference(wide(QString::number(id)).c_str()).Get(),
                  HStringReference(kGroup).Get(), HStringReference(wide(_aumid).c_str()).Get()),
              "withdraw the toast");
        co_return;
    }

    kit::Task<> cancelAll() override {
        ready();
        check(_history->ClearWithId(HStringReference(wide(_aumid).c_str()).Get()),
              "withdraw the toasts");
        co_return;
    }

    kit::Task<int> activeCount() override {
        ready();
        ComPtr<abi::IToastNotificationHistory2> history2;
        check(_history.As(&history2), "read the action centre");
        ComPtr<abi::IToastNotificationView> shown;
        check(history2->GetHistoryWithId(HStringReference(wide(_aumid).c_str()).Get(), &shown),
              "read the action centre");
        // Counts what the action centre still holds for this user model id, so toasts the user
        // dismissed are not included.
        unsigned size = 0;
        check(shown->get_Size(&size), "count the toasts");
        co_return static_cast<int>(size);
    }

    kit::Task<std::optional<QString>> launchPayload() override {
        // The system starts the program with this argument for a click; the click itself comes
        // through the activator right after it is registered.
        if (!QCoreApplication::arguments().contains(QStringLiteral("-ToastActivated")))
            co_return std::nullopt;
        // A shared reference of its own keeps the sink alive while the coroutine is suspended.
        auto sink = g_sink;
        sink->awaitingLaunch = true;
        // The time is the sum of the requested delays, not measured time. Each delay lets the
        // event loop run, without which the queued click could not arrive. A payload from an
        // earlier call ends the loop at once.
        for (std::int64_t waited = 0; !sink->launchPayload && waited < kLaunchWaitMs;
             waited += kLaunchPollMs) {
            auto wait = kit::Clock::I().delay(kLaunchPollMs);
            co_await std::move(wait);
        }
        sink->awaitingLaunch = false;
        // Still empty when the wait ran out, so the caller sees the same answer as after an
        // ordinary start.
        std::optional<QString> payload = sink->launchPayload;
        co_return payload;
    }

    bool hasPackageIdentity() override {
        UINT32 length = 0;
        // Asks for the length only, with no buffer. A packaged process gets an error about the
        // buffer size instead of APPMODEL_ERROR_NO_PACKAGE, so any other result counts as
        // packaged.
        return GetCurrentPackageFullName(&length, nullptr) != APPMODEL_ERROR_NO_PACKAGE;
    }

    bool openSystemSettings() override {
        const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
            nullptr, L"open", L"ms-settings:notifications", nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecuteW returns a number dressed as a handle: values up to 32 are error codes,
        // greater ones mean success.
        return result > 32;
    }

private:
    // Guards the calls that need the notifier or the history. Both are set near the end of init(),
    // so after a first init() that failed the calls throw StateError instead of using a null
    // pointer.
    void ready() const {
        if (!_notifier || !_history) throw kit::StateError("notifications are not initialised");
    }

    QString _aumid;
    DWORD _cookie = 0;
    ComPtr<abi::IToastNotificationManagerStatics> _manager;
    ComPtr<abi::IToastNotifier> _notifier;
    ComPtr<abi::IToastNotificationHistory> _history;
};

} // namespace

std::unique_ptr<Toasts> makeSystemToasts() { return std::make_unique<WindowsToasts>(); }

} // namespace platform

// The IM core library's answers and events as the bridge takes them: the first byte picks the
// status (0 an answer, 1 an error, 2 an event, else an unknown status), the rest up to the first
// NUL is the payload the library hands over. An answer completes a pending request and is read
// as a record reply; an event travels through the channel codec to the IM layer's dispatcher,
// which reads every record it carries.

#include "app/desktop/imcore_ffi.h"
#include "chatcore_kit/src/manager/im_manager.h"
#include "chatcore_kit/src/models/message.h"
#include "chatcore_kit/src/utils.h"
#include "kit/errors.h"
#include "kit/standard_codec.h"

#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

chatcore::IMManager *manager = nullptr;
std::int64_t lastId = 0;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

kit::Task<> consume(kit::Task<kit::Value> answer) {
    try {
        const kit::Value value = co_await std::move(answer);
        (void)chatcore::Utils::toObj<chatcore::Message>(value);
    } catch (const kit::Exception &) {
    }
}

void setUp() {
    setenv("SARN_IMCORE_LIB", SARN_FUZZ_IMCORE_STUB, 1);
    // Every log line is formatted (the payload lines too) and then dropped.
    qInstallMessageHandler(&quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    auto &bridge = sarn::ImCoreBridge::I();
    bridge.load();
    manager = new chatcore::IMManager();
    bridge.onEvent = [](const std::string &method, const kit::Value &args) {
        const kit::MethodCall call = kit::StandardMethodCodec::decodeMethodCall(
            kit::StandardMethodCodec::encodeMethodCall({method, args}));
        manager->_dispatch(call.method, call.arguments);
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (!manager) setUp();
    if (size < 1) return 0;
    const std::int32_t status = data[0] < 3 ? data[0] : 7;
    const std::size_t length = strnlen(reinterpret_cast<const char *>(data + 1), size - 1);
    // The bridge hands the payload back to the library's free function.
    char *payload = static_cast<char *>(std::malloc(length + 1));
    std::memcpy(payload, data + 1, length);
    payload[length] = 0;

    auto &bridge = sarn::ImCoreBridge::I();
    if (status == 2) {
        bridge._onNative(0, status, payload);
        return 0;
    }
    kit::Task<> reading = consume(bridge.call("getMessage"));
    bridge._onNative(++lastId, status, payload);
    if (bridge.pendingCount() != 0) std::abort();
    return 0;
}

#include "host/src/taskbar_channel.h"

#include "host/src/badge_rule.h"
#include "kit/standard_codec.h"

#include <string>

namespace wirrel {

namespace {

// The app side's names (app/desktop/taskbar_channel.h); the host links no app code.
constexpr char kChannel[] = "sarn/taskbar";

std::optional<std::int64_t> sentCount(const kit::Value &arguments) {
    if (!arguments.is_object()) return std::nullopt;
    const auto it = arguments.find("count");
    if (it == arguments.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return static_cast<std::int64_t>(it->get<std::uint64_t>());
    return it->get<std::int64_t>();
}

} // namespace

void installTaskbarChannel(kit::DefaultBinaryMessenger &messenger, BadgeSink sink) {
    messenger.setPlatformHandler(
        kChannel, [sink](QByteArray message) -> kit::Task<kit::BinaryReply> {
            kit::MethodCall call;
            try {
                call = kit::StandardMethodCodec::decodeMethodCall(message);
            } catch (const std::exception &) {
                co_return std::nullopt;
            }
            const auto done = handleBadgeCall(call.method, sentCount(call.arguments), sink);
            // An empty reply is the codec's "not implemented".
            if (!done) co_return std::nullopt;
            co_return kit::StandardMethodCodec::encodeSuccessEnvelope(*done);
        });
}

} // namespace wirrel

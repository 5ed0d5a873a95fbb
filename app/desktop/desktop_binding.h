#pragma once

#include "app/desktop/imcore_ffi.h"
#include "kit/binary_messenger.h"
#include "kit/binding.h"

#include <functional>
#include <memory>

namespace sarn {

// The IM channel's name.
inline constexpr char kImChannel[] = "chatcore_kit";

// Carries calls of the IM channel over the IM core bridge, in the standard method codec.
class ImCoreChannelAdapter {
public:
    using Emit = std::function<void(QByteArray)>;

    ImCoreChannelAdapter(ImCoreBridge &bridge, Emit emit) : bridge(bridge), emit(std::move(emit)) {}

    // Loads the library and routes its events, as method calls, to `emit`.
    void attach();

    // Answers one encoded method call with a success or an error envelope.
    kit::Task<kit::BinaryReply> handle(QByteArray message);

    ImCoreBridge &bridge;
    Emit emit;
};

// The app's binary messenger. It keeps the IM channel inside the process and hands it to the
// IM core bridge; every other channel goes to the toolkit's default messenger untouched.
class InterceptingMessenger : public kit::BinaryMessenger {
public:
    explicit InterceptingMessenger(kit::BinaryMessenger &fallback);

    kit::Task<kit::BinaryReply> send(const std::string &channel, QByteArray message) override;
    void setMessageHandler(const std::string &channel, kit::MessageHandler handler) override;

private:
    kit::BinaryMessenger &_fallback;
    ImCoreChannelAdapter _adapter;
    kit::MessageHandler _imHandler;
    bool _attached = false;
};

// The app's toolkit binding, created once; it installs the intercepting messenger.
class SarnDesktopBinding : public kit::Binding {
public:
    static kit::Binding &ensureInitialized();

protected:
    std::unique_ptr<kit::BinaryMessenger> createBinaryMessenger() override;

private:
    SarnDesktopBinding() = default;
    std::unique_ptr<kit::BinaryMessenger> _platformDefault;
};

} // namespace sarn

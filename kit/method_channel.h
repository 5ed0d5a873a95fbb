#pragma once

#include "kit/binary_messenger.h"
#include "kit/standard_codec.h"

namespace kit {

using MethodCallHandler = std::function<Task<Value>(MethodCall)>;

// A named channel of method calls in the standard method codec.
class MethodChannel {
public:
    // Without a messenger the channel uses the binding's default messenger.
    explicit MethodChannel(std::string name, BinaryMessenger *messenger = nullptr);

    const std::string &name() const { return _name; }
    BinaryMessenger &messenger() const;

    // The result of the call. An error envelope throws PlatformException; no handler on the
    // platform side throws MissingPluginException.
    Task<Value> invokeMethod(std::string method, Value arguments = nullptr) const;

    // Answers method calls from the platform side. A handler that throws PlatformException
    // answers with that error; MissingPluginException answers with an empty reply; any other
    // failure answers with the code "error" and the failure's text form.
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    std::string _name;
    BinaryMessenger *_messenger;
};

} // namespace kit

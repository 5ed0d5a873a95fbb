#pragma once

#include "chatcore_kit/src/utils.h"
#include "kit/errors.h"
#include "kit/value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chatcore {

class IMManager;

// One event of the IM core: the listener it is for (the method of the call), its "type" and its
// fields. Every check failure is a kit::FormatError that names the field but none of its
// content.
class ImEvent {
public:
    // Throws kit::FormatError when the arguments are not a map.
    ImEvent(const std::string &method, const kit::Value &arguments);

    const std::string &method() const { return _method; }
    // "type" when it is a text, else empty.
    std::string type() const;

    // "data" of the listeners whose data is a map of fields.
    const kit::Value &dataMap() const;
    // "data" of the other listeners: the payload itself.
    const kit::Value &data() const { return field(_args, "data"); }
    const kit::Value &beside(const char *key) const { return field(_args, key); }

    std::optional<std::int64_t> optInteger(const kit::Value &v, const char *key) const;
    std::int64_t integer(const kit::Value &v, const char *key) const;
    std::optional<std::string> optText(const kit::Value &v, const char *key) const;
    std::string text(const kit::Value &v, const char *key) const;
    std::optional<bool> optFlag(const kit::Value &v, const char *key) const;

    // Record payloads are JSON text, decoded once more.
    template <class R> R record(const kit::Value &v, const char *key) const {
        if (!v.is_string()) throw kit::FormatError(where(key) + " is not JSON text");
        return Utils::toObj<R>(v);
    }
    template <class R> std::vector<R> records(const kit::Value &v, const char *key) const {
        if (!v.is_string()) throw kit::FormatError(where(key) + " is not JSON text");
        return Utils::toList<R>(v);
    }

    // The value under `key` in `map`, null when absent.
    static const kit::Value &field(const kit::Value &map, const char *key);

private:
    std::string where(const char *key) const;

    const std::string &_method;
    const kit::Value &_args;
};

// What the manager does with one kind of event: decode it and call its listener's slot, or only
// decode it. Throws on any failure.
using ImEventHandler = std::function<void(IMManager &manager, const ImEvent &event)>;

// The handler of the event `type` of `listener`; null for an event the manager ignores.
const ImEventHandler *findImEventHandler(std::string_view listener, std::string_view type);

} // namespace chatcore

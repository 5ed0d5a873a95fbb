/*
 * Builds one-line log texts of protocol messages with the secret fields masked. safeProtoText
 * keeps one text printer for each top-level message type; on first use registerSecrets walks the
 * types reachable from it and attaches a RedactedPrinter to the fields that isSecret picks. The
 * choice goes by field name, so a new secret field needs a name that isSecret matches.
 */
#include "roomwire/src/core/safe_proto_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

namespace roomwire {

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::TextFormat;

class RedactedPrinter : public TextFormat::FastFieldValuePrinter {
public:
    // Both overrides are needed because isSecret accepts string and bytes fields, which the text
    // printer sends to different methods. The quotes belong to the literal, since it replaces the
    // whole printed value.
    void PrintString(const std::string &, TextFormat::BaseTextGenerator *generator) const override {
        generator->PrintLiteral("\"<redacted>\"");
    }
    void PrintBytes(const std::string &, TextFormat::BaseTextGenerator *generator) const override {
        generator->PrintLiteral("\"<redacted>\"");
    }
};

bool isSecret(const FieldDescriptor *field) {
    // Protobuf reports string and bytes fields alike as CPPTYPE_STRING. A message field returns
    // false here, and registerSecrets goes into its type instead.
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) return false;
    const std::string_view name = field->name();
    static const std::set<std::string_view> exact = {"token", "refresh_token", "credential", "sdp",
                                                     "candidate_init"};
    if (exact.count(name)) return true;
    if (name.find("password") != std::string_view::npos) return true;
    if (name.find("secret") != std::string_view::npos) return true;
    if (name.find("token") != std::string_view::npos) return true;
    // An ICE server's user name is half of its TURN credential.
    return field->containing_type()->name() == "ICEServer" && name == "username";
}

void registerSecrets(TextFormat::Printer &printer, const Descriptor *type,
                     std::set<const Descriptor *> &seen) {
    // Ends the walk on types that contain themselves, and keeps a field from being registered
    // twice on one printer.
    if (!seen.insert(type).second) return;
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor *field = type->field(i);
        // The printer takes ownership of the object once it is registered.
        if (isSecret(field)) printer.RegisterFieldValuePrinter(field, new RedactedPrinter);
        if (field->message_type()) registerSecrets(printer, field->message_type(), seen);
    }
}

} // namespace

std::string safeProtoText(const google::protobuf::Message &message) {
    // Printers are set up per top-level type on first use; every type reachable from it gets
    // its secret fields registered.
    static std::mutex mutex;
    static std::map<const Descriptor *, std::unique_ptr<TextFormat::Printer>> printers;
    TextFormat::Printer *printer = nullptr;
    {
        std::lock_guard lock(mutex);
        auto &slot = printers[message.GetDescriptor()];
        if (!slot) {
            slot = std::make_unique<TextFormat::Printer>();
            slot->SetSingleLineMode(true);
            slot->SetUseUtf8StringEscaping(true);
            std::set<const Descriptor *> seen;
            registerSecrets(*slot, message.GetDescriptor(), seen);
        }
        // The lock covers only lookup and set-up. A finished printer is not changed or removed
        // from the map, so the pointer stays valid after the lock is released.
        printer = slot.get();
    }
    std::string out;
    printer->PrintToString(message, &out);
    // Single-line mode leaves a space after the last field: "ping: 5 " becomes "ping: 5".
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return message.GetDescriptor()->name() + "{" + out + "}";
}

} // namespace roomwire

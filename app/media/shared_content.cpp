/*
 * Builds a SharedContent from the native answer, testing the kind of each value before reading it,
 * so a missing key or a wrong kind is skipped instead of throwing.
 */
#include "app/media/share_in.h"

namespace sarn {

SharedContent SharedContent::fromAnswer(const kit::Value &answer) {
    SharedContent content;
    if (!answer.is_object()) return content;
    if (const auto text = answer.find("text"); text != answer.end() && text->is_string())
        content.text = QString::fromStdString(text->get<std::string>());
    if (const auto files = answer.find("files"); files != answer.end() && files->is_array())
        for (const auto &f : *files)
            if (f.is_string()) content.files << QString::fromStdString(f.get<std::string>());
    return content;
}

} // namespace sarn

#pragma once

#include "chatcore_kit/src/models/message.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace sarn {

// The words of a search text: trimmed, lower-cased, split at every run of white space.
QStringList searchWords(const QString &text);

// One flag per UTF-16 unit of `text`: set where some word occurs, case aside. Each word is
// found again after the end of its previous occurrence, so occurrences of one word never
// overlap. Matching runs on a lower-cased copy, but every offset is mapped back to `text`
// itself: lower-casing may change the length of a character ("İ" becomes two units), and marks
// taken from the copy would land on the wrong characters.
std::vector<bool> highlightMarks(const QString &text, const QStringList &words);

// Every word occurs in the lower-cased `name`; true without words.
bool nameHasAllWords(const QString &name, const QStringList &words);

// The searchable text of a message: the content of a text message, the text of a quote, else
// empty.
QString searchableText(const chatcore::Message &message);
// The file name of a file message; empty when it has none.
QString fileNameOf(const chatcore::Message &message);

} // namespace sarn

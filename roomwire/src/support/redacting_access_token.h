#pragma once

#include <QString>

namespace roomwire {

// The form of a URL that may be written to a log: every "access_token" query value reads
// "<redacted>". The rest of the text, other query entries included, is kept byte for byte; a URL
// without that key comes back unchanged.
QString redactingAccessToken(const QString &url);

} // namespace roomwire

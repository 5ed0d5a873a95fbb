#!/usr/bin/env bash
# scripts/check-layers passes on the tree and fails on each wrong-way include planted in a copy.
set -uo pipefail
ROOT="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
failed=0

if ! "$ROOT/scripts/check-layers" "$ROOT" >"$TMP/out" 2>&1; then
  echo "FAIL: the tree itself does not pass"; cat "$TMP/out"; failed=1
fi

# file that gets the include | the header it includes
while IFS='|' read -r file header; do
  [ -z "$file" ] && continue
  copy="$TMP/tree"
  rm -rf "$copy"; mkdir -p "$copy"
  for d in kit platform chatcore_kit roomwire app host localstack scripts; do cp -r "$ROOT/$d" "$copy/"; done
  printf '#include "%s"\n' "$header" >>"$copy/$file"
  if "$copy/scripts/check-layers" "$copy" >"$TMP/out" 2>&1; then
    echo "FAIL: $file including $header passed"; failed=1
  elif ! grep -q "^$file:[0-9]*: includes \"$header\"" "$TMP/out"; then
    echo "FAIL: $file including $header was not named"; cat "$TMP/out"; failed=1
  fi
done <<'CASES'
kit/clock.h|kit/ui/navigator.h
platform/paths.cpp|chatcore_kit/src/chat_core.h
chatcore_kit/src/chat_core.cpp|roomwire/src/core/signal_client.h
roomwire/src/core/signal_client.h|app/config.h
host/main.cpp|app/config.h
app/stores/remarks.cpp|app/session/im_service.h
app/home/home_page.cpp|app/account/login_page.h
app/ui/theme.cpp|app/side_server/translator_api.h
app/text/time_format.cpp|testing/fake_clock.h
app/config.cpp|app/stores/remarks.h
chatcore_kit/src/chat_core.cpp|platform/paths.h
platform/paths.cpp|platform/tray.h
localstack/server/server.cpp|chatcore_kit/src/models/message.h
localstack/server/server.cpp|roomwire/src/core/room.h
roomwire/src/track/track.h|roomwire/src/core/engine.h
roomwire/src/proto/enum_lookup.h|roomwire/src/support/disposable.h
CASES

if [ "$failed" -eq 0 ]; then echo "check-layers: 1 tree and 16 planted includes as expected"; fi
exit "$failed"

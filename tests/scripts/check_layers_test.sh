#!/usr/bin/env bash
# scripts/check-layers on a small tree made here: the includes each layer may make pass, and each upward
# include fails and is named.
set -uo pipefail

check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Every include that holds: each layer from itself and the layers below it, the core and the port both ways.
tree="$work/clean"
mkdir -p "$tree"/{core,port,platform/net,frontend,app/dropbox}
printf '#include "core/bus.h"\n#include "port/port.h"\n' > "$tree/core/cpu.cpp"
printf '#include "core/bus.h"\n' > "$tree/port/run.cpp"
printf '#include <QWidget>\n#include "core/bus.h"\n#include "port/folders.h"\n#include "platform/ui/view.h"\n' \
  > "$tree/platform/net/client.cpp"
printf '#include "platform/ui/view.h"\n#include "frontend/controls.h"\n' > "$tree/frontend/pixel_view.cpp"
printf '#include "app/AppDelegate.h"\n#include "frontend/emulator_controller.h"\n' > "$tree/app/dropbox/Session.cpp"
# Mentioned in a comment or a string, not included.
printf '// The application (app/AppDelegate.h) installs it.\nconst char* k = "#include \\"app/x.h\\"";\n' \
  > "$tree/platform/net/note.h"
"$check" "$tree" 2> "$work/out" || fail "a tree without upward includes fails: $(cat "$work/out")"

# Each upward include, alone in a copy of that tree.
while read -r file line; do
  copy="$work/case"
  rm -rf "$copy" && cp -r "$tree" "$copy"
  mkdir -p "$(dirname "$copy/$file")"
  printf '#pragma once\n\n%s\n' "$line" > "$copy/$file"
  if "$check" "$copy" 2> "$work/out"; then
    fail "$file with $line passes"
  elif ! grep -q "^$file:3:" "$work/out"; then
    fail "$file with $line fails without naming it: $(cat "$work/out")"
  fi
done <<'CASES'
core/ppu.h #include "platform/ui/view.h"
core/video/tile.h #include "frontend/controls.h"
core/chips/dsp.h #include "app/AppDelegate.h"
port/audio.h #include "platform/services/clock.h"
port/frames.h #  include <frontend/pixel_view.h>
platform/net/dropbox_session.h #include "app/dropbox/DropboxSession.h"
platform/ui/view.h #include "frontend/controls.h"
frontend/controls.h   #include "app/viewers/smc_ExtensionViewController.h"
CASES

exit $((failures > 0))

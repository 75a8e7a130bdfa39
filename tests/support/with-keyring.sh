#!/bin/sh
# Runs a command against a private, unlocked GNOME keyring on a private session bus, so that no test ever
# touches the developer's own keyring:  with-keyring.sh CMD [ARG...]
# HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR are fresh private folders, removed afterwards. The whole run is
# bounded (KEYRING_TEST_TIMEOUT seconds, 120 by default): a keyring that stays locked fails, never hangs.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 CMD [ARG...]" >&2; exit 2; }

base=$(mktemp -d "${TMPDIR:-/tmp}/tallowbox-keyring-XXXXXX")
chmod 700 "$base"
cleanup() { rm -rf "$base"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -m 700 "$base/home" "$base/data" "$base/runtime"
HOME="$base/home"
XDG_DATA_HOME="$base/data"
XDG_RUNTIME_DIR="$base/runtime"
XDG_CONFIG_HOME="$base/home/.config"
XDG_CACHE_HOME="$base/home/.cache"
export HOME XDG_DATA_HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_CACHE_HOME
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION || true

status=0
timeout --kill-after=5 "${KEYRING_TEST_TIMEOUT:-120}" dbus-run-session -- sh -c '
  printf "%s" "tallowbox-test-keyring" | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
  daemon=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.ListNames 2>/dev/null | grep -q "\"org.freedesktop.secrets\""; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ] || ! kill -0 "$daemon" 2>/dev/null; then
      echo "with-keyring.sh: the keyring daemon did not come up" >&2
      kill "$daemon" 2>/dev/null || true
      exit 1
    fi
    sleep 0.1
  done
  status=0
  "$@" || status=$?
  kill "$daemon" 2>/dev/null || true
  wait "$daemon" 2>/dev/null || true
  exit "$status"
' with-keyring "$@" || status=$?
exit "$status"

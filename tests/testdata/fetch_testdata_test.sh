#!/usr/bin/env bash
# scripts/fetch-testdata and scripts/testdata-folder against a local file:// mirror made here, with a
# manifest of its own: files arrive and verify, bad ones are refused and leave nothing under their names.
set -uo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
fetch="$repo/scripts/fetch-testdata"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect() # expect DESCRIPTION COMMAND...: the command succeeds
{
  local what="$1"; shift
  "$@" || fail "$what"
}
sha() { sha256sum "$1" | cut -d' ' -f1; }

# The mirror: what the published repositories serve, under owner/repo/commit/path.
mirror="$work/mirror"
mkdir -p "$mirror/o/roms/c1/bin" "$mirror/o/vec/c2/v1"
printf 'CARTRIDGE\x00\x01\xff' > "$mirror/o/roms/c1/bin/game.sfc"
printf 'Licence text\n' > "$mirror/o/roms/c1/LICENSE"
# A vector file as published: indented, more tests than kept, a non-ASCII name.
cat > "$mirror/o/vec/c2/v1/a9.json" <<'JSON'
[
  {"name": "a9 0", "initial": {"pc": 1, "ram": [[1, 169]]}, "final": {"pc": 3}},
  {"name": "a9 1 \u00e9", "initial": {"pc": 2, "ram": []}, "final": {"pc": 4}},
  {"name": "a9 2", "initial": {"pc": 3, "ram": null}, "final": {"pc": 5}},
  {"name": "a9 3", "initial": {"pc": 4}, "final": {"pc": 6}}
]
JSON
kept='[{"name":"a9 0","initial":{"pc":1,"ram":[[1,169]]},"final":{"pc":3}},{"name":"a9 1 \u00e9","initial":{"pc":2,"ram":[]},"final":{"pc":4}}]'
printf '%s' "$kept" > "$work/kept.json"

host="https://mirror.invalid"
manifest="$work/manifest.tsv"
{
  printf '# path\turl\tsha256\tkeep\n'
  printf 'roms/cpu/game.sfc\t%s/o/roms/c1/bin/game.sfc\t%s\t-\n' "$host" "$(sha "$mirror/o/roms/c1/bin/game.sfc")"
  printf 'roms/cpu/LICENSE\t%s/o/roms/c1/LICENSE\t%s\t-\n' "$host" "$(sha "$mirror/o/roms/c1/LICENSE")"
  printf 'vec/a9.json\t%s/o/vec/c2/v1/a9.json\t%s\t2\n' "$host" "$(sha "$work/kept.json")"
} > "$manifest"

run() # run FOLDER [MANIFEST]: the script against the mirror; output in $work/out
{
  KUMREL_TESTDATA_MANIFEST="${2:-$manifest}" KUMREL_TESTDATA_BASE_URL="file://$mirror" \
    "$fetch" "$1" > "$work/out" 2>&1
}
leftovers() { find "$1" -name '*.part.*' | grep -q .; }

# --- A first run fetches everything, verified, a vector file cut to its first tests and written compactly.
dest="$work/data"
expect "first run succeeds" run "$dest"
expect "the cartridge arrives as served" cmp -s "$dest/roms/cpu/game.sfc" "$mirror/o/roms/c1/bin/game.sfc"
expect "the licence arrives" cmp -s "$dest/roms/cpu/LICENSE" "$mirror/o/roms/c1/LICENSE"
expect "the vector file keeps its first 2 tests, compact" cmp -s "$dest/vec/a9.json" "$work/kept.json"
expect "the summary counts 3 fetched" grep -q '3 fetched, 0 already present' "$work/out"
leftovers "$dest" && fail "temporary files left after a good run"

# --- A second run downloads nothing: it succeeds with the mirror gone.
mv "$mirror" "$mirror.away"
expect "a second run without the mirror succeeds" run "$dest"
expect "the second run fetches nothing" grep -q '0 fetched, 3 already present' "$work/out"
mv "$mirror.away" "$mirror"

# --- A damaged local file is fetched again; the others are left alone.
printf 'damaged' > "$dest/roms/cpu/game.sfc"
expect "a damaged local file is replaced" run "$dest"
expect "the replaced file is right" cmp -s "$dest/roms/cpu/game.sfc" "$mirror/o/roms/c1/bin/game.sfc"
expect "only the damaged file is fetched" grep -q '1 fetched, 2 already present' "$work/out"

# --- Refusals: each stops with a message naming the file and the URL, and leaves nothing under the file's
# name (nor any temporary file). Cases: NAME | how the mirror is spoiled | path | text expected.
spoil_corrupt() { printf 'CARTRIDGE\x00\x01\xfe' > "$mirror/o/roms/c1/bin/game.sfc"; }
spoil_missing() { rm "$mirror/o/roms/c1/bin/game.sfc"; }
spoil_truncated() { : > "$mirror/o/roms/c1/bin/game.sfc"; }
spoil_not_json() { printf '<html>rate limited</html>' > "$mirror/o/vec/c2/v1/a9.json"; }
spoil_not_array() { printf '{"tests": []}' > "$mirror/o/vec/c2/v1/a9.json"; }
spoil_other_tests() { sed -i 's/"pc": 3}/"pc": 7}/' "$mirror/o/vec/c2/v1/a9.json"; }
while IFS='|' read -r name path expected; do
  cp -a "$mirror" "$mirror.good"
  "spoil_$name"
  dest="$work/refused-$name"
  if run "$dest"; then
    fail "$name: a spoiled mirror is accepted"
  else
    grep -q "$path" "$work/out" || fail "$name: the message does not name $path"
    grep -q "file://$mirror/" "$work/out" || fail "$name: the message does not name the URL"
    grep -q "$expected" "$work/out" || fail "$name: the message does not say \"$expected\""
  fi
  [ -e "$dest/$path" ] && fail "$name: $path exists under its final name"
  leftovers "$dest" && fail "$name: temporary files left"
  rm -rf "$mirror"
  mv "$mirror.good" "$mirror"
done <<'CASES'
corrupt|roms/cpu/game.sfc|SHA-256 mismatch
missing|roms/cpu/game.sfc|download failed
truncated|roms/cpu/game.sfc|SHA-256 mismatch
not_json|vec/a9.json|not serve a JSON array
not_array|vec/a9.json|not serve a JSON array
other_tests|vec/a9.json|SHA-256 mismatch
CASES

# --- A spoiled file that is already present and valid is not fetched again, so nothing is lost.
dest="$work/data"
printf 'CARTRIDGE\x00\x01\xfe' > "$mirror/o/roms/c1/bin/game.sfc"
expect "valid local files need no download" run "$dest"
printf 'CARTRIDGE\x00\x01\xff' > "$mirror/o/roms/c1/bin/game.sfc"

# --- Bad manifests are refused before anything is written. Cases: NAME | line | text expected.
good="$(sed -n 2p "$manifest" | cut -f2-)"
while IFS='|' read -r name row expected; do
  bad="$work/bad-$name.tsv"
  printf '%b\n' "$row" > "$bad"
  dest="$work/bad-$name/data"
  if run "$dest" "$bad"; then
    fail "manifest $name: accepted"
  else
    grep -q "$expected" "$work/out" || fail "manifest $name: the message does not say \"$expected\""
  fi
  [ -n "$(find "$work/bad-$name" -type f 2>/dev/null)" ] && fail "manifest $name: files written"
done <<CASES
parent|../escape.sfc\t$good|not a plain relative path
inner parent|roms/../../escape.sfc\t$good|not a plain relative path
absolute|/tmp/escape.sfc\t$good|not a plain relative path
short hash|roms/a.sfc\t$(echo "$good" | cut -f1)\tabc\t-|is not a SHA-256
three fields|roms/a.sfc\t$(echo "$good" | cut -f1-2)|four tab-separated fields
bad keep|roms/a.sfc\t$(echo "$good" | cut -f1-2)\t0|not - or a count
CASES
[ -e "$work/escape.sfc" ] && fail "a manifest path escaped the folder"

# --- scripts/testdata-folder: where the tests look. A checkout copy with and without ../shared beside it.
co="$work/place/checkout"
mkdir -p "$co/scripts" "$co/tests/data"
cp "$repo/scripts/fetch-testdata" "$repo/scripts/testdata-folder" "$co/scripts/"
cp "$manifest" "$co/tests/data/manifest.tsv"
# where [NAME=VALUE...] [--fetch]: the script's answer in that environment
where()
{
  local assignments=()
  while [ $# -gt 0 ] && [[ "$1" == *=* ]]; do assignments+=("$1"); shift; done
  env -u KUMREL_TESTDATA -u TALLOWBOX_HOME -u XDG_CACHE_HOME "${assignments[@]}" "$co/scripts/testdata-folder" "$@"
}
# Cases: NAME | environment | expected folder
while IFS='|' read -r name environment expected; do
  # shellcheck disable=SC2086
  got="$(where HOME="$work/home" $environment)"
  [ "$got" = "$expected" ] || fail "testdata-folder $name: \"$got\", expected \"$expected\""
done <<CASES
home cache||$work/home/.cache/tallowbox/testdata
xdg cache|XDG_CACHE_HOME=$work/xdg|$work/xdg/tallowbox/testdata
tallowbox home|TALLOWBOX_HOME=$work/th XDG_CACHE_HOME=$work/xdg|$work/th/cache/testdata
variable first|KUMREL_TESTDATA=$work/mine TALLOWBOX_HOME=$work/th|$work/mine
CASES
mkdir -p "$work/place/shared/testdata"
got="$(where HOME="$work/home" TALLOWBOX_HOME="$work/th")"
[ "$got" = "$work/place/shared/testdata" ] || fail "testdata-folder beside: \"$got\""
rm -rf "$work/place/shared"

# --fetch fills the cache folder through the mirror, and stops with what to do when it cannot.
got="$(where TALLOWBOX_HOME="$work/th" KUMREL_TESTDATA_BASE_URL="file://$mirror" --fetch 2>"$work/out")"
[ "$got" = "$work/th/cache/testdata" ] || fail "testdata-folder --fetch prints \"$got\""
expect "testdata-folder --fetch fills the cache" cmp -s "$work/th/cache/testdata/vec/a9.json" "$work/kept.json"
if where TALLOWBOX_HOME="$work/th2" KUMREL_TESTDATA_BASE_URL="file://$work/nowhere" --fetch \
     > /dev/null 2> "$work/out"; then
  fail "testdata-folder --fetch succeeds without data"
else
  expect "the failure says what to do" grep -q "Connect to the network and run make test again" "$work/out"
fi
if where KUMREL_TESTDATA="$work/none" --fetch > /dev/null 2> "$work/out"; then
  fail "testdata-folder --fetch accepts a KUMREL_TESTDATA that is no folder"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "fetch-testdata: all cases pass"

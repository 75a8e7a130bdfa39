#!/usr/bin/env bash
# The vector runners read both forms of the vector files and only their first tests: a copy of the test
# data's vector sets with every other file plain instead of gzipped (or the reverse), one file present in
# both forms, and extra tests appended to every file, gives the same summary as the sets themselves.
# usage: vector_forms_test.sh CPU65816_RUNNER SPC700_RUNNER CONFIGURED_TESTDATA   ($KUMREL_TESTDATA first)
set -euo pipefail

cpu_runner="$1"
spc_runner="$2"
data="${KUMREL_TESTDATA:-$3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$data" "$work/data" <<'PY'
import gzip, json, os, sys
src, dst = sys.argv[1], sys.argv[2]
for folder in ("cpu65816", "spc700"):
    os.makedirs(os.path.join(dst, folder))
    names = sorted(n for n in os.listdir(os.path.join(src, folder)) if n.endswith((".json", ".json.gz")))
    if not names:
        sys.exit(f"no vector files in {src}/{folder}")
    for i, name in enumerate(names):
        path = os.path.join(src, folder, name)
        opener = gzip.open if name.endswith(".gz") else open
        with opener(path, "rb") as f:
            tests = json.load(f)
        # Tests past the first ones must be ignored: append spoiled copies that fail if run.
        extra = json.loads(json.dumps(tests[:50]))
        for t in extra:
            t["final"]["pc"] = (t["final"]["pc"] + 1) & 0xFFFF
        stem = name[:-3] if name.endswith(".gz") else name
        text = json.dumps(tests + extra).encode()
        forms = [i % 2 == 0] if i != 1 else [True, False]
        for packed in forms:
            out = os.path.join(dst, folder, stem + (".gz" if packed else ""))
            if packed:
                with gzip.open(out, "wb", compresslevel=1) as f:
                    f.write(text)
            else:
                with open(out, "wb") as f:
                    f.write(text)
PY

summary() # summary RUNNER FOLDER PATTERN: the runner's exit status and its summary line
{
  local status=0
  KUMREL_TESTDATA="$2" "$1" > "$work/out" 2>&1 || status=$?
  echo "exit $status: $(grep -E "$3" "$work/out" | tail -1)"
}

failures=0
for runner in cpu spc; do
  if [ $runner = cpu ]; then exe="$cpu_runner"; pattern='^cpu65816: [0-9]+ passed'
  else exe="$spc_runner"; pattern='^[0-9]+ passed, [0-9]+ failed'
  fi
  want="$(summary "$exe" "$data" "$pattern")"
  got="$(summary "$exe" "$work/data" "$pattern")"
  echo "$runner: test data: $want; both forms: $got"
  case "$want" in *passed*) ;; *) echo "FAIL: $runner: no summary line on the test data" >&2; failures=1 ;; esac
  [ "$got" = "$want" ] || { echo "FAIL: $runner: the two forms give another summary" >&2; failures=1; }
done
exit $failures

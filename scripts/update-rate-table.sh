#!/usr/bin/env bash
# Writes the table of accepted bit rates (from the library's own settings
# check, through `aacout --list-rates`) into README.md and the man page,
# between their rate-table markers. Re-run after a change to the check; the
# command-line test fails while either copy differs from the program's.
# Usage: scripts/update-rate-table.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli="$build/tools/aacout"
[ -x "$cli" ] || { echo "no $cli: build the aacout-cli target first" >&2; exit 1; }
table=$("$cli" --list-rates)
python3 - "$table" <<'PYEOF'
import re, sys
table = sys.argv[1].rstrip("\n")

def replace(path, begin, end, body):
    text = open(path, encoding="utf-8").read()
    pattern = re.compile(re.escape(begin) + r"\n.*?" + re.escape(end), re.S)
    if not pattern.search(text):
        sys.exit(f"{path}: no {begin!r} ... {end!r} markers")
    text = pattern.sub(lambda m: begin + "\n" + body + end, text)
    open(path, "w", encoding="utf-8").write(text)

replace("README.md", "<!-- rate-table:begin -->", "<!-- rate-table:end -->", table + "\n")

# The man page: a tbl table of the same rows (the markdown separator row left out).
rows = [line.strip().strip("|").split("|") for line in table.splitlines() if not line.startswith("|---")]
roff = [".TS", "allbox tab(|);", " ".join(["l"] * len(rows[0])) + "."]
for row in rows:
    roff.append("|".join(cell.strip().replace("\u2013", "\\(en").replace("-", "\\-") for cell in row))
roff.append(".TE")
replace("tools/aacout/aacout.1", '.\\" rate-table:begin', '.\\" rate-table:end', "\n".join(roff) + "\n")
PYEOF
echo "rate table written to README.md and tools/aacout/aacout.1"

#!/usr/bin/env bash
# The Japanese catalogue is what lupdate makes of the sources: no text the program shows is
# missing from it, none it keeps is no longer shown, and each appears once.
#   check-catalogue.sh LUPDATE GENERATE_SCRIPT PROJECT_CMAKE CATALOGUE
set -euo pipefail
lupdate=$1 generate=$2 project=$3 catalogue=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake -DIN_FILE="$project" -DOUT_FILE="$tmp/project.json" -P "$generate"
cp "$catalogue" "$tmp/catalogue.ts"
# The same project, updating a copy: the catalogue in the tree is never touched.
sed "s|\"$catalogue\"|\"$tmp/catalogue.ts\"|" "$tmp/project.json" >"$tmp/copy.json"
grep -q "$tmp/catalogue.ts" "$tmp/copy.json" || { echo "the project does not name $catalogue" >&2; exit 1; }
"$lupdate" -project "$tmp/copy.json" -no-obsolete -locations none >"$tmp/out" 2>&1 || { cat "$tmp/out" >&2; exit 1; }
if ! cmp -s "$catalogue" "$tmp/catalogue.ts"; then
    cat "$tmp/out" >&2
    diff -u "$catalogue" "$tmp/catalogue.ts" >&2 || true
    echo "The catalogue differs from the sources' texts (above). Run" >&2
    echo "  cmake --build build --target kv_ui_lupdate" >&2
    echo "and translate each entry marked unfinished." >&2
    exit 1
fi
echo "catalogue: $(grep -c '<source>' "$catalogue") texts, as the sources have them"

#!/usr/bin/env bash
# Connect/disconnect cycles over D-Bus in the demo's sandbox (kavanti-demo --exec): how many
# failed, kavanti's resident memory, open descriptors, threads and child processes before and
# after, and how many cycles ran KavantiTool (a right configuration runs it once, at the first).
#   bench/cycles/cycles.sh [STAGE_DIR] [CYCLES]       (defaults: build/stage, 100)
set -uo pipefail

if [ -z "${KAVANTI_DEMO_BIN:-}" ]; then
    case "${1:-}" in -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
    stage=${1:-build/stage}
    [ -x "$stage/bin/kavanti-demo" ] || { echo "cycles: $stage/bin/kavanti-demo is missing: build first" >&2; exit 2; }
    exec env KAVANTI_BENCH_CYCLES="${2:-100}" "$stage/bin/kavanti-demo" --exec "$(readlink -f "$0")"
fi

# --- inside the sandbox ----------------------------------------------------------------------
cycles=${KAVANTI_BENCH_CYCLES:-100}
bin=$KAVANTI_DEMO_BIN
ctl() { "$bin/kavanti-ctl" "$@"; }
out=$KAVANTI_ROOT/cycles
mkdir -p "$out"
wait_for() { local end=$((SECONDS + $1)); shift; until "$@" >/dev/null 2>&1; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }

# KavantiTool runs, counted behind the demo's sudo stand-in (password checks aside).
sudo_log=$out/sudo.log
: > "$sudo_log"
cat > "$out/sudo" <<WRAP
#!/bin/sh
echo "\$*" >> '$sudo_log'
exec '$KAVANTI_SUDO' "\$@"
WRAP
chmod +x "$out/sudo"
tool_runs() { grep -c -- ' -- ' "$sudo_log" || true; }

KAVANTI_SUDO=$out/sudo "$bin/kavanti" > "$out/kavanti.log" 2>&1 &
app=$!
wait_for 60 ctl status || { echo "cycles: Kavanti did not come up (see $out/kavanti.log)" >&2; exit 1; }
sleep 1

# kavanti's own figures: resident memory (kB), descriptors, threads, child processes.
figures() {
    local rss threads fds children
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$app/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$app/status")
    fds=$(find "/proc/$app/fd" -mindepth 1 -maxdepth 1 | wc -l)
    children=$(ps -o pid= --ppid "$app" | wc -l)
    echo "$rss $fds $threads $children"
}
read -r rss0 fds0 threads0 children0 < <(figures)

failures=0 with_tool=0 tool_cycles=""
start=$SECONDS
for ((i = 1; i <= cycles; i++)); do
    before=$(tool_runs)
    ok=1
    ctl connect > /dev/null 2>> "$out/errors" || ok=0
    [ $ok = 1 ] && { timeout 60 "$bin/kavanti-ctl" watch --until 2 > /dev/null 2>> "$out/errors" || ok=0; }
    ctl disconnect > /dev/null 2>> "$out/errors" || ok=0
    timeout 60 "$bin/kavanti-ctl" watch --until 0 > /dev/null 2>> "$out/errors" || ok=0
    [ $ok = 1 ] || { failures=$((failures + 1)); echo "cycle $i failed" >> "$out/errors"; }
    if [ "$(tool_runs)" -gt "$before" ]; then with_tool=$((with_tool + 1)); tool_cycles="$tool_cycles $i"; fi
    # The first cycle sets up what stays (the network access, the keychain's connection):
    # growth after it is what repeats.
    [ $i = 1 ] && read -r rssA fdsA threadsA childrenA < <(figures)
done
elapsed=$((SECONDS - start))
sleep 1
read -r rss1 fds1 threads1 children1 < <(figures)

echo "kavanti: $cycles connect/disconnect cycles over D-Bus in ${elapsed} s"
echo "  failed cycles:              $failures"
echo "  cycles that ran KavantiTool: $with_tool of $cycles${tool_cycles:+ (cycle$tool_cycles)}"
printf '  %-22s %10s %14s %10s\n' "" before "after cycle 1" after
printf '  %-22s %10s %14s %10s\n' "resident memory (kB)" "$rss0" "${rssA:-}" "$rss1"
printf '  %-22s %10s %14s %10s\n' "open descriptors" "$fds0" "${fdsA:-}" "$fds1"
printf '  %-22s %10s %14s %10s\n' "threads" "$threads0" "${threadsA:-}" "$threads1"
printf '  %-22s %10s %14s %10s\n' "child processes" "$children0" "${childrenA:-}" "$children1"
[ -s "$out/errors" ] && { echo "  errors:"; sed 's/^/    /' "$out/errors" | head -20; }

dbus-send --session --print-reply --dest=org.kavanti.Kavanti /org/kavanti/Kavanti org.kavanti.Kavanti1.Quit >/dev/null
wait_for 30 gone "$app" || kill -KILL "$app"
wait "$app" 2>/dev/null
[ "$failures" = 0 ]

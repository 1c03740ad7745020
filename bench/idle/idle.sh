#!/usr/bin/env bash
# bench/idle/idle.sh: what a running Kavanti costs while it waits, beside an empty Qt window.
set -uo pipefail

usage() {
    cat <<'TEXT'
Usage: bench/idle/idle.sh [--build DIR] [--disconnected S] [--hidden S] [--shown S] [--screenshots DIR]

Runs Kavanti in the demo's sandbox (kavanti-demo --exec: simulated card, pppd stand-in, keyring,
Xvfb) and, beside it, an empty Qt Widgets window built in the same tree (bench_empty_window).
Three quiet periods, with no D-Bus traffic during each:
  idle and disconnected                          (--disconnected, default 60 s)
  connected, the window hidden (in trayer's tray when trayer is installed, else minimised)
                                                 (--hidden, default 60 s)
  connected, the window shown                    (--shown, default 20 s)
For each, both programs' context switches (voluntary and involuntary, summed over all threads
from /proc/PID/task/*/status: each is a wakeup) and CPU time (utime + stime).

  --build DIR   the build tree (default: build-rel, else build); it needs stage/bin/kavanti-demo
                and bench/bin/bench_empty_window (a Release build for figures:
                cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVANTI_TESTS=OFF)
  --screenshots DIR  the screen at the start of each period (hidden.png, shown.png ...), to see
                that the window was where the period says
TEXT
}

die() { echo "bench/idle: $*" >&2; exit 1; }

self=$(readlink -f "$0")

# --- inside the demo's sandbox ---------------------------------------------------------------
if [ "${1:-}" = "--inside" ]; then
    empty=$2 disconnected=$3 hidden=$4 shown=$5 shots=${6:-}
    bin=${KAVANTI_DEMO_BIN:?}
    ctl() { "$bin/kavanti-ctl" "$@"; }
    call() { dbus-send --session --print-reply --dest=org.kavanti.Kavanti /org/kavanti/Kavanti "org.kavanti.Kavanti1.$1" >/dev/null; }
    log=$KAVANTI_ROOT/log
    pids=()
    finish() {
        local p
        ctl disconnect >/dev/null 2>&1
        call Quit 2>/dev/null
        for _ in $(seq 50); do kill -0 "$kv" 2>/dev/null || break; sleep 0.1; done
        for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
        for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    }
    trap finish EXIT

    # Hide after connecting (the options' check box 1416, index 5 of ApplicationSetting).
    prefs=$XDG_CONFIG_HOME/kavanti/Kavanti.plist
    awk '/<key>ApplicationSetting<\/key>/ {want = 1}
         want && /<array>/ {inside = 1; want = 0; n = 0; print; next}
         inside && /<\/array>/ {inside = 0}
         inside && /<(true|false)\/>/ { if (n == 5) sub(/<false\/>/, "<true/>"); n++ }
         {print}' "$prefs" > "$prefs.new" && mv "$prefs.new" "$prefs"

    tray="none: minimised"
    if command -v trayer >/dev/null; then
        trayer --edge top --align right --widthtype pixel --width 64 --height 24 > "$log/trayer.out" 2>&1 &
        pids+=($!)
        tray=trayer
        sleep 1
    fi

    "$bin/kavanti" > "$log/kavanti.out" 2>&1 &
    kv=$!
    pids+=($kv)
    for _ in $(seq 300); do ctl status >/dev/null 2>&1 && break; sleep 0.1; done
    ctl status >/dev/null 2>&1 || die "Kavanti did not come up on D-Bus (see $log/kavanti.out)"
    "$empty" > "$log/empty.out" 2>&1 &
    ew=$!
    pids+=($ew)
    sleep 5 # both past their start

    hz=$(getconf CLK_TCK)
    # One line per thread, "tid context-switches", then "cpu cpu-ticks" for the whole process.
    sample() {
        local pid=$1 t v tid
        for t in /proc/"$pid"/task/*/status; do
            v=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ {s += $2} END {print s + 0}' "$t" 2>/dev/null) || continue
            tid=${t%/status}; tid=${tid##*/}
            echo "$tid $v"
        done
        local stat
        stat=$(cat /proc/"$pid"/stat) || return 1
        stat=${stat##*) }
        set -- $stat
        echo "cpu $(( ${12} + ${13} ))"
    }
    # "switches cpu-ticks threads" between two samples: each thread counts its own switches since
    # the first sample, a thread started meanwhile all of its own (a thread that ended meanwhile
    # took its count with it: how many did is the fourth figure).
    between() {
        awk 'NR == FNR { if ($1 == "cpu") c0 = $2; else a[$1] = $2; next }
             { if ($1 == "cpu") { c1 = $2; next } n++; s += ($1 in a) ? $2 - a[$1] : $2; seen[$1] = 1 }
             END { for (t in a) if (!(t in seen)) gone++; print s + 0, c1 - c0, n + 0, gone + 0 }' "$1" "$2"
    }
    results=()
    measure() {
        local name=$1 seconds=$2 kc kt n1 kgone ec et
        [ -n "$shots" ] && import -display "$DISPLAY" -window root "$shots/$3.png" 2>/dev/null
        sample "$kv" > "$log/kv.0" || die "Kavanti has gone (see $log/kavanti.out)"
        sample "$ew" > "$log/ew.0" || die "the empty window has gone"
        sleep "$seconds"
        sample "$kv" > "$log/kv.1" || die "Kavanti has gone (see $log/kavanti.out)"
        sample "$ew" > "$log/ew.1" || die "the empty window has gone"
        read -r kc kt n1 kgone < <(between "$log/kv.0" "$log/kv.1")
        read -r ec et _ _ < <(between "$log/ew.0" "$log/ew.1")
        [ "$kgone" -gt 0 ] && echo "bench/idle: $name: $kgone of Kavanti's threads ended during the period" >&2
        results+=("$name|$seconds|$kc|$kt|$n1|$ec|$et")
    }

    echo "bench/idle: measuring (tray: $tray)" >&2
    measure "idle, disconnected" "$disconnected" disconnected

    ctl connect >/dev/null || die "Connect was refused"
    timeout 120 "$bin/kavanti-ctl" watch --until 2 >/dev/null || die "not connected within 120 s"
    # The remaining time is fetched after connecting (status 11 ends it); then the window hides.
    timeout 60 "$bin/kavanti-ctl" watch --until 11 >/dev/null
    sleep 3
    measure "connected, window hidden" "$hidden" hidden

    call ShowWindow || die "ShowWindow failed"
    sleep 2
    measure "connected, window shown" "$shown" shown

    printf '%-26s %-20s %9s %10s %9s %8s %8s\n' "period" "program" "seconds" "switches" "per s" "CPU s" "% core"
    for r in "${results[@]}"; do
        IFS='|' read -r name secs kc kt threads ec et <<< "$r"
        awk -v name="$name" -v s="$secs" -v kc="$kc" -v kt="$kt" -v th="$threads" -v ec="$ec" -v et="$et" -v hz="$hz" 'BEGIN {
            printf "%-26s %-20s %9d %10d %9.2f %8.2f %8.3f\n", name, "kavanti (" th " threads)", s, kc, kc / s, kt / hz, 100 * kt / hz / s
            printf "%-26s %-20s %9d %10d %9.2f %8.2f %8.3f\n", "", "empty window", s, ec, ec / s, et / hz, 100 * et / hz / s }'
    done
    exit 0
fi

# --- outside: options, then the sandbox ----------------------------------------------------
build="" disconnected=60 hidden=60 shown=20 shots=""
while [ $# -gt 0 ]; do
    case "$1" in
        --help|-h) usage; exit 0 ;;
        --build) build=${2:?--build needs a folder}; shift ;;
        --disconnected) disconnected=${2:?}; shift ;;
        --hidden) hidden=${2:?}; shift ;;
        --shown) shown=${2:?}; shift ;;
        --screenshots) shots=${2:?--screenshots needs a folder}; shift ;;
        *) echo "bench/idle: unknown option '$1' (see --help)" >&2; exit 2 ;;
    esac
    shift
done
for s in "$disconnected" "$hidden" "$shown"; do
    [[ "$s" =~ ^[1-9][0-9]*$ ]] || { echo "bench/idle: durations are whole seconds, at least 1" >&2; exit 2; }
done
if [ -z "$build" ]; then
    for b in build-rel build; do
        if [ -x "$b/stage/bin/kavanti-demo" ] && [ -x "$b/bench/bin/bench_empty_window" ]; then build=$b; break; fi
    done
fi
[ -n "$build" ] || die "no build tree with stage/bin/kavanti-demo and bench/bin/bench_empty_window (see --help)"
demo=$(readlink -f "$build/stage/bin/kavanti-demo")
empty=$(readlink -f "$build/bench/bin/bench_empty_window")
[ -x "$demo" ] || die "$build/stage/bin/kavanti-demo is missing"
[ -x "$empty" ] || die "$build/bench/bin/bench_empty_window is missing"
if [ -n "$shots" ]; then mkdir -p "$shots" && shots=$(readlink -f "$shots") || die "cannot make $shots"; fi
echo "bench/idle: $build, ${disconnected} s disconnected, ${hidden} s connected and hidden, ${shown} s connected and shown" >&2
exec "$demo" --exec "$self" --inside "$empty" "$disconnected" "$hidden" "$shown" "$shots"

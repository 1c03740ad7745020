#!/usr/bin/env bash
# One connection attempt at a time, driven over D-Bus inside kavanti-demo's sandbox
# (kavanti-demo --exec): while chat dials, a second Connect and a Measure are refused and the
# card hears one dialogue; a burst of Connect calls from several clients makes at most one
# attempt, each call answered at once; a cancel at the hang-up bound leaves no pppd or chat
# behind; a Kavanti killed with its link up, or quit over D-Bus, finds that link again at its
# next start; and one told to end (SIGTERM) hangs up and restores the desktop's proxy first.
set -uo pipefail
bin=$KAVANTI_DEMO_BIN
ctl() { "$bin/kavanti-ctl" "$@"; }
failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }
wait_for() { local end=$((SECONDS + $1)); shift; until "$@" >/dev/null 2>&1; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
json_has() { ctl status --json | tr -d ' \n' | grep -q "$1"; }
out=$KAVANTI_ROOT/app-attempt
mkdir -p "$out"
lock=$KAVANTI_ROOT/var/lock/LCK..ttyS1
card_log=$out/card.log
# The link's processes in this sandbox's session (the demo runs in a session of its own).
sid=$(ps -o sid= -p $$ | tr -d ' ')
link_processes() { ps -eo sid=,comm= | awk -v s="$sid" '$1 == s && ($2 == "kavanti-pppsim" || $2 == "chat")'; }
no_link_processes() { [ -z "$(link_processes)" ]; }
lines() { grep -c -x -e "$1" "$card_log" 2>/dev/null || true; }
dials() { grep -c '^-- dial' "$card_log" 2>/dev/null || true; }

# A card that answers the dial only after 6 s, so that chat is still waiting while the calls
# come; its simulator takes over the demo card's link.
"$bin/kavanti-cardsim" --config "$KAVANTI_ROOT/cardsim.conf" --link "$KAVANTI_ROOT/dev/ttyS1" \
    --connect-delay 6000 --log "$card_log" > "$out/cardsim.out" 2>&1 &
card=$!
wait_for 10 test -s "$out/cardsim.out"
check "the slow card is behind the port" '[ "$(readlink "$KAVANTI_ROOT/dev/ttyS1")" = "$(head -n1 "$out/cardsim.out")" ]'

# KavantiTool runs, counted behind the demo's sudo stand-in.
sudo_log=$out/sudo.log
cat > "$out/sudo" <<EOF
#!/bin/sh
echo "\$*" >> '$sudo_log'
exec '$KAVANTI_SUDO' "\$@"
EOF
chmod +x "$out/sudo"
tool_runs() { grep -c -- ' -- ' "$sudo_log" 2>/dev/null || true; }

start_kavanti() { # log-name [environment...]
    local name=$1; shift
    env KAVANTI_SUDO="$out/sudo" "$@" "$bin/kavanti" > "$out/$name.log" 2>&1 &
    app=$!
    wait_for 60 ctl status
}
quit() {
    dbus-send --session --print-reply --dest=org.kavanti.Kavanti /org/kavanti/Kavanti org.kavanti.Kavanti1.Quit >/dev/null
    wait_for 30 gone "$app" || { kill -KILL "$app"; echo "FAILED: Kavanti did not quit"; failed=1; }
    wait "$app" 2>/dev/null
}

# --- a second Connect and a Measure while chat dials ---------------------------------------
start_kavanti first
check "Kavanti comes up" 'ctl status >/dev/null'
: > "$card_log"
ctl connect; status=$?
check "Connect" '[ $status -eq 0 ]'
check "chat dials" 'wait_for 60 grep -q "^-- dial" "$card_log"'
check "Cancel is on while the attempt runs" 'json_has "\"ConnectEnabled\":false,\"DisconnectEnabled\":false,\"CancelEnabled\":true"'
ctl connect 2> "$out/second-connect.err"; status=$?
check "a second Connect is refused" '[ $status -eq 1 ] && grep -q org.kavanti.Kavanti1.Error.Disabled "$out/second-connect.err"'
ctl measure 2> "$out/measure.err"; status=$?
check "Measure is refused" '[ $status -eq 1 ] && grep -q org.kavanti.Kavanti1.Error.Disabled "$out/measure.err"'
check "connected" 'ctl watch --until 2 >/dev/null'
# The dialogue: the number re-read, then chat's reset, modem set-up and dial, nothing else.
check "the card heard one dialogue" \
    '[ "$(lines ATZ)" = 1 ] && [ "$(dials)" = 1 ] && [ "$(sed -n "/^ATZ$/,/^-- connected/p" "$card_log" | grep -cv -e "^ATZ$" -e "^ATE0V1Q0$" -e "^ATD" -e "^-- ")" = 0 ]'
check "its tool ran once, for the first configuration" '[ "$(tool_runs)" = 1 ]'
ctl disconnect
check "back to idle" 'ctl watch --until 0 >/dev/null && wait_for 10 no_link_processes'
quit

# --- a burst of Connect calls from ten clients, then a cancel at the hang-up bound ---------
# The stand-in pppd and its chat both ignore SIGTERM: only the bound's SIGKILL ends them.
start_kavanti burst KAVANTI_PPPSIM="ignore-term"
: > "$card_log"
: > "$sudo_log"
call() { # the time of one Connect call in ms, and its answer
    local t0 t1
    t0=$(date +%s%N)
    dbus-send --session --print-reply --reply-timeout=10000 --dest=org.kavanti.Kavanti /org/kavanti/Kavanti \
        org.kavanti.Kavanti1.Connect boolean:false > /dev/null 2>> "$out/burst.err"
    local status=$?
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000000)) $status"
}
for client in $(seq 10); do
    ( for _ in $(seq 10); do call; done > "$out/client-$client" ) &
done
wait_for 120 bash -c "[ \$(cat '$out'/client-* 2>/dev/null | wc -l) -ge 100 ]"
sleep 0.5
cat "$out"/client-* > "$out/calls"
slowest=$(sort -n "$out/calls" | tail -n1 | cut -d' ' -f1)
echo "    100 Connect calls: $(grep -c ' 0$' "$out/calls") accepted, $(grep -c -v ' 0$' "$out/calls") refused, slowest ${slowest} ms"
check "every call was answered" '[ "$(wc -l < "$out/calls")" = 100 ]'
check "every call was answered within 2 s" '[ "$slowest" -lt 2000 ]'
check "one call was taken, the others refused" '[ "$(grep -c " 0$" "$out/calls")" = 1 ]'
check "at most one attempt reached the card" 'wait_for 30 grep -q "^-- dial" "$card_log" && sleep 1 && [ "$(dials)" = 1 ] && [ "$(lines ATZ)" = 1 ]'
check "no tool run" '[ "$(tool_runs)" = 0 ]'
check "pppd and chat run" 'link_processes | grep -q chat'
ctl cancel
check "Cancel stops them both at the bound" 'wait_for 3 no_link_processes'
check "the attempt is over" 'wait_for 5 json_has "\"ConnectEnabled\":true,\"DisconnectEnabled\":false,\"CancelEnabled\":false"'
quit
# The card, in the middle of its slow dial when chat was stopped, answers it to nobody and
# hangs up; until then it would not hear the next start.
check "the card has hung up" 'wait_for 15 grep -q "^-- hang-up" "$card_log"'

# --- Kavanti killed with its link up: the next start takes the link over -------------------
# With an accelerator chosen, so that the desktop's proxy shows whose link it is.
prefs=$XDG_CONFIG_HOME/kavanti/Kavanti.plist
sed -i '/<key>Proxy<\/key>/{n;s|<integer>.*</integer>|<integer>1</integer>|}' "$prefs"
desktop_proxy() { gsettings get org.gnome.system.proxy mode; }
before_proxy=$(desktop_proxy)
start_kavanti killed
ctl connect
check "connected before the kill" 'ctl watch --until 2 >/dev/null'
is_manual() { [ "$(desktop_proxy)" = "'manual'" ]; }
check "the accelerator is the desktop's proxy" 'wait_for 10 is_manual'
pppd=$(tr -dc 0-9 < "$lock")
kill -KILL "$app"
wait "$app" 2>/dev/null
check "its pppd stays up" '[ -n "$pppd" ] && ! gone "$pppd"'
: > "$card_log"
start_kavanti again
check "the next start is connected" 'json_has "\"AppStatus\":2" && json_has "\"DisconnectEnabled\":true"'
check "and sends the card nothing" '[ ! -s "$card_log" ]'
check "the proxy stays while the link is up" 'is_manual'
ctl measure 2>/dev/null; status=$?
check "Measure is refused" '[ $status -eq 1 ]'
check "Disconnect ends it" 'ctl disconnect && ctl watch --until 0 >/dev/null'
check "its pppd is gone, and its lock" 'wait_for 10 gone "$pppd" && [ ! -e "$lock" ]'
proxy_back() { [ "$(desktop_proxy)" = "$before_proxy" ]; }
check "the desktop has its own proxy back" 'wait_for 10 proxy_back'
quit

# --- Quit over D-Bus with the link up: asks nothing, leaves the link for the next start ------
start_kavanti quitkept
ctl connect
check "connected before Quit" 'ctl watch --until 2 >/dev/null'
check "the accelerator is the desktop's proxy before Quit" 'wait_for 10 is_manual'
pppd=$(tr -dc 0-9 < "$lock")
quit
check "its pppd stays up after Quit" '[ -n "$pppd" ] && ! gone "$pppd"'
check "and the proxy with it" 'is_manual'
start_kavanti after-quit
check "the next start takes the link over" 'json_has "\"AppStatus\":2"'
check "Disconnect ends the link kept" 'ctl disconnect && ctl watch --until 0 >/dev/null && wait_for 10 gone "$pppd"'
check "the desktop has its own proxy back after the kept link" 'wait_for 10 proxy_back'
quit

# --- SIGTERM (the desktop session ending) with the link up: hung up on the way out ----------
start_kavanti terminated
ctl connect
check "connected before SIGTERM" 'ctl watch --until 2 >/dev/null'
check "the accelerator is the desktop's proxy again" 'wait_for 10 is_manual'
pppd=$(tr -dc 0-9 < "$lock")
kill -TERM "$app"
check "SIGTERM ends Kavanti" 'wait_for 30 gone "$app"'
wait "$app" 2>/dev/null; status=$?
check "with status 0 (was $status)" '[ $status -eq 0 ]'
check "and its pppd with it, and the lock" 'wait_for 10 gone "$pppd" && [ ! -e "$lock" ]'
check "the desktop has its own proxy back after SIGTERM" 'proxy_back'
check "the ledger's row ends as the user's" '[ "$(ctl history --csv | tail -n1 | grep -c ",user,")" = 1 ]'
check "nothing printed on the terminal" '[ ! -s "$out/terminated.log" ] || { sed "s/^/    /" "$out/terminated.log"; false; }'

kill "$card" 2>/dev/null
wait "$card" 2>/dev/null
exit $failed

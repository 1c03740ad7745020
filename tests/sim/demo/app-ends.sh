#!/usr/bin/env bash
# How connections end, tried as a user would inside kavanti-demo's sandbox (kavanti-demo --exec):
# a Connect sent without waiting for a reply, a drop that gives the desktop its proxy back and
# stays in view, a wrong password that is not redialled, a dropping line that is, Cancel
# stopping the pending redial, and ForgetAdministrator making the next change ask again.
set -uo pipefail
bin=$KAVANTI_DEMO_BIN
ctl() { timeout 60 "$bin/kavanti-ctl" "$@"; }
failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }
wait_for() { local end=$((SECONDS + $1)); shift; until "$@" >/dev/null 2>&1; do [ $SECONDS -lt $end ] || return 1; sleep 0.1; done; }
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" = Z ]; }
json_has() { ctl status --json | tr -d ' \n' | grep -q "$1"; }
out=$KAVANTI_ROOT/app-ends
mkdir -p "$out"
lock=$KAVANTI_ROOT/var/lock/LCK..ttyS1
prefs=$XDG_CONFIG_HOME/kavanti/Kavanti.plist
call() { dbus-send --session --dest=org.kavanti.Kavanti /org/kavanti/Kavanti "org.kavanti.Kavanti1.$1" "${@:2}"; }
# A property as one line: the a{sv} ones as "Key=value" pairs ("Cause=line-dropped At=...").
prop() {
    dbus-send --session --print-reply --dest=org.kavanti.Kavanti /org/kavanti/Kavanti \
        org.freedesktop.DBus.Properties.Get string:org.kavanti.Kavanti1 "string:$1" |
        awk '/^ *string "/ && key == "" { sub(/^ *string "/, ""); sub(/"$/, ""); key = $0; next }
             /variant/ && key != "" { sub(/^.*variant +[a-z0-9]+ /, ""); gsub(/"/, ""); printf "%s=%s ", key, $0; key = ""; next }
             /variant/ { sub(/^.*variant +[a-z0-9]+ /, ""); gsub(/"/, ""); printf "%s ", $0 }'
    echo
}
prop_has() { prop "$1" | grep -qF -- "$2"; }
redial_none() { ! prop Redial | grep -q =; }
card_log=$out/card.log
dials() { grep -c '^-- dial' "$card_log" 2>/dev/null || true; }

# A card of our own behind the port, so that its account and its log are this script's.
card=""
start_card() { # cardsim options...
    if [ -n "$card" ]; then kill "$card" 2>/dev/null; wait "$card" 2>/dev/null; fi
    : > "$out/cardsim.out"
    "$bin/kavanti-cardsim" --config "$KAVANTI_ROOT/cardsim.conf" --link "$KAVANTI_ROOT/dev/ttyS1" \
        --log "$card_log" "$@" > "$out/cardsim.out" 2>&1 &
    card=$!
    wait_for 10 test -s "$out/cardsim.out"
    wait_for 10 bash -c "[ \"\$(readlink '$KAVANTI_ROOT/dev/ttyS1')\" = \"\$(head -n1 '$out/cardsim.out')\" ]"
}
app=""
start_kavanti() { # log-name [environment...]
    local name=$1; shift
    env "$@" "$bin/kavanti" > "$out/$name.log" 2>&1 &
    app=$!
    wait_for 60 ctl status
}
quit() {
    call Quit
    wait_for 30 gone "$app" || { kill -KILL "$app"; echo "FAILED: Kavanti did not quit"; failed=1; }
    wait "$app" 2>/dev/null
}
# Over: the application idle and Connect on (the dial-up status may stay at its failure).
idle_again() { json_has '"AppStatus":0' && json_has '"ConnectEnabled":true'; }

# --- Connect sent without waiting for a reply, then a drop with an accelerator in use -------
# The first accelerator: while connected the desktop's proxy is set by hand to it.
sed -i '/<key>Proxy<\/key>/{n;s|<integer>.*</integer>|<integer>1</integer>|}' "$prefs"
desktop_proxy() { gsettings get org.gnome.system.proxy mode; }
before_proxy=$(desktop_proxy)
start_card
start_kavanti drop
check "Kavanti comes up" 'ctl status >/dev/null'
call Connect boolean:false
check "dbus-send without --print-reply connects" 'ctl watch --until 2 >/dev/null'
is_manual() { [ "$(desktop_proxy)" = "'manual'" ]; }
check "the accelerator is the desktop's proxy" 'wait_for 10 is_manual'
pppd=$(tr -dc 0-9 < "$lock")
check "the pppd stand-in holds the port's lock" '[ -n "$pppd" ] && kill -0 "$pppd"'
kill -KILL "$pppd"
proxy_back() { [ "$(desktop_proxy)" = "$before_proxy" ]; }
check "the desktop has its own proxy back within 2 s" 'wait_for 2 proxy_back'
check "Connect is on again" 'wait_for 10 json_has "\"ConnectEnabled\":true,\"DisconnectEnabled\":false"'
end=$(prop LastEnd)
echo "    LastEnd: $end"
# A pppd killed once the link was up ends as a lost carrier does: the line dropped.
check "LastEnd names the drop" 'grep -Eq "Cause=line-dropped " <<< "$end"'
end_text=$(sed -n 's/.* Text=\(.*\) Time=.*/\1/p' <<< "$end")
check "the status message shows it" '[ -n "$end_text" ] && wait_for 5 prop_has StatusMessage "$end_text"'
sleep 3 # the end must outlast the statuses that follow it, not merely arrive
check "and still shows it 3 s later" '[ -n "$end_text" ] && prop_has StatusMessage "$end_text"'
quit

# --- a wrong password with redial on: one attempt, no redial --------------------------------
start_card --password not-the-one
start_kavanti auth
: > "$card_log"
call Connect boolean:true
check "the wrong password ends the attempt" 'wait_for 60 prop_has LastEnd "Cause=auth-failed " && wait_for 10 idle_again'
check "no redial is pending" 'redial_none'
sleep 1 # a redial would be pending at once; give a stray second dial the time to show
check "the card heard exactly one dial" '[ "$(dials)" = 1 ] && redial_none'
quit

# --- a line that drops by itself, with redial on --------------------------------------------
start_card
start_kavanti redial KAVANTI_PPPSIM=drop-after=500
: > "$card_log"
call Connect boolean:true
check "a drop with redial on leaves redial 1 of 10 pending" \
    'wait_for 60 prop_has Redial "Attempt=1 Of=10 "'
at=$(prop Redial | sed -n 's/.*At=\([0-9]*\).*/\1/p')
check "due in the future" '[ -n "$at" ] && [ "$at" -gt "$(date +%s)" ]'
check "LastEnd says the line dropped" 'prop_has LastEnd "Cause=line-dropped "'
check "the first redial dials and drops again: redial 2 pending" 'wait_for 30 prop_has Redial "Attempt=2 Of=10 "'
check "the card heard two dials" '[ "$(dials)" = 2 ]'
check "Cancel is on while the redial waits, Connect off" 'json_has "\"ConnectEnabled\":false,\"DisconnectEnabled\":false,\"CancelEnabled\":true"'
ctl cancel; status=$?
check "Cancel is taken while a redial is pending" '[ $status -eq 0 ]'
check "and stops it" 'wait_for 5 redial_none && wait_for 10 json_has "\"ConnectEnabled\":true"'
sleep 6 # past the moment the redial was due
check "no further dial came" '[ "$(dials)" = 2 ] && redial_none'
quit

# --- ForgetAdministrator, then a change that needs the tool asks again ----------------------
kept() { [ -n "$(secret-tool lookup service Kavanti account Kavanti 2>/dev/null)" ]; }
check "the administrator is in the keyring" 'kept'
start_kavanti forget
call ForgetAdministrator
check "ForgetAdministrator takes it out of the keyring" 'wait_for 10 bash -c "! secret-tool lookup service Kavanti account Kavanti | grep -q ."'
quit
# Another account: the stored network settings no longer match, so Connect runs the tool.
sed -i '/<key>UserName<\/key>/{n;s|<string>.*</string>|<string>other@demo.example</string>|}' "$prefs"
start_kavanti ask
call Connect boolean:false
asked() { xwininfo -root -tree | grep -q '"Administrator rights"'; }
check "the next Connect asks for the administrator password" 'wait_for 30 asked'
# The dialog waits for a person: end the attempt and the program without it.
ctl cancel >/dev/null 2>&1
call Quit
wait_for 15 gone "$app" || kill -KILL "$app"
wait "$app" 2>/dev/null

kill "$card" 2>/dev/null
wait "$card" 2>/dev/null
exit $failed

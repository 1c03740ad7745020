#!/usr/bin/env bash
# The Debian package as CPack makes it from this build tree (the files, the control fields and
# scripts; the release build of scripts/package has the same rules):
#   check-deb.sh BUILD_DIR
# pppd pinned with ppp-dev's substitution variables, the shared libraries found with the pppd
# plugin left out of the scan, the plugin in ppp-dev's plugin folder, the hooks as executable
# conffiles, the ModemManager rule in udev's folder below 80, a purge that removes the store and
# the peer file while a remove keeps them.
set -uo pipefail
build=$1
out=$(mktemp -d "${TMPDIR:-/tmp}/kavanti-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }

(cd "$build" && cpack -G DEB -B "$out" > "$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; echo "FAILED: cpack"; exit 1; }
deb=$(ls "$out"/kavanti_*.deb)
substvars=/usr/share/ppp-dev/substvars
pin=$(sed -n 's/^ppp:Depends=//p' "$substvars")
plugindir=$(sed -n 's/^ppp:PluginDir=//p' "$substvars")
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check "Depends pins pppd as ppp-dev says ($pin)" '[ -n "$pin" ] && [[ "$depends" == "$pin, sudo, "* ]]'
check "no bare ppp in Depends" '! grep -Eq "(^|, )ppp(,|$)" <<<"$depends"'
check "the shared libraries are there" 'grep -q "libc6 (>= " <<<"$depends" && grep -q "libqt6core6" <<<"$depends"'
scanned=$(sed -n 's/.*dpkg-shlibdeps on: //p' "$out/cpack.log")
check "the programs' libraries were scanned" 'grep -q "/bin/kavanti-ctl " <<<"$scanned" && grep -q "/libexec/kavanti/KavantiTool" <<<"$scanned"'
check "the plugin's folder was kept out of the scan" '! grep -q "/lib/pppd/" <<<"$scanned"'
check "and the scan was not run twice (no library named twice; ppp is, for its range)" \
    '[ -z "$(tr "," "\n" <<<"$depends" | sed "s/ (.*//; s/^ //" | grep -vx ppp | sort | uniq -d)" ]'
check "nothing of the packaging speaks of the plugin" '! grep -q "kavanti-events" "$out/cpack.log"'

contents=$(dpkg-deb -c "$deb")
check "the plugin is in ppp-dev's plugin folder ($plugindir)" 'grep -q " \.$plugindir/kavanti-events.so$" <<<"$contents"'
for hook in /etc/ppp/ip-up.d/kavanti /etc/ppp/ip-down.d/kavanti; do
    check "$hook is installed executable" 'grep -Eq "^-rwxr-xr-x root/root .* \.$hook$" <<<"$contents"'
done
rule=$(grep -o '\./usr/lib/udev/rules.d/[0-9]*-kavanti.rules' <<<"$contents")
check "the ModemManager rule is in udev's folder, numbered below 80 ($rule)" \
    '[ -n "$rule" ] && n=${rule##*/}; [ "${n%%-*}" -lt 80 ]'

control=$out/control
mkdir -p "$control"
dpkg-deb --control "$deb" "$control"
check "the hooks are conffiles" \
    '[ "$(sort "$control/conffiles")" = "$(printf "%s\n" /etc/ppp/ip-down.d/kavanti /etc/ppp/ip-up.d/kavanti)" ]'

# The postrm in a scratch root: purge removes the store and the peer file, remove keeps them.
check "postrm is executable" '[ -x "$control/postrm" ]'
scratch=$out/root
run_postrm() { # ACTION: the postrm with every absolute path moved below the scratch root
    rm -rf "$scratch"
    mkdir -p "$scratch/var/lib/kavanti" "$scratch/etc/ppp/peers"
    echo store > "$scratch/var/lib/kavanti/preferences.plist"
    echo peer > "$scratch/etc/ppp/peers/kavanti"
    echo other > "$scratch/etc/ppp/peers/provider"
    sed "s| /| $scratch/|g" "$control/postrm" > "$out/postrm"
    sh -e "$out/postrm" "$1"
}
check "remove keeps the store and the peer file" \
    'run_postrm remove && [ -e "$scratch/var/lib/kavanti/preferences.plist" ] && [ -e "$scratch/etc/ppp/peers/kavanti" ]'
check "purge removes the store and the peer file, nothing else" \
    'run_postrm purge && [ ! -e "$scratch/var/lib/kavanti" ] && [ ! -e "$scratch/etc/ppp/peers/kavanti" ] && [ -e "$scratch/etc/ppp/peers/provider" ]'
exit $failed

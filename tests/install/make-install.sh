#!/usr/bin/env bash
# `make install-files` (the copying half of `make install`) into a HOME whose
# path holds a space and a single quote, from a build folder whose path does
# too: the plug-ins and presets land under that HOME, an earlier install is
# replaced, and nothing beside it is touched (an unquoted `rm -rf` once took
# the folder named by the HOME's first word).
#
# Usage: make-install.sh REPOSITORY BUILD_DIR BUILD_TYPE (with the plug-ins
# and presets already built there).
set -euo pipefail

repo=$1
build=$2
type=$3

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failures=0
fail() {
    echo "FAIL ($case): $*" >&2
    failures=$((failures + 1))
}

# Everything under the scratch folder except the HOME: names, kinds, sizes,
# times and the contents of files.
snapshot() {
    find "$root" -path "$1" -prune -o -printf '%p %y %s %T@\n' | sort
    find "$root" -path "$1" -prune -o -type f -exec sha256sum {} + | sort
}

# The build folder under a name that needs quoting as well.
ln -s "$build" "$root/build dir's"

for case in "my home" "my home's"; do
    home="$root/$case"

    # What a split path would reach: the folder named by the first word and
    # relative leftovers in the folder make runs from (not the repository).
    mkdir -p "$root/my" "$root/cwd" "$home/.vst3/Veltrane.vst3" "$home/.vst3/Other.vst3"
    echo keep > "$root/my/sentinel"
    echo stale > "$home/.vst3/Veltrane.vst3/stale"
    echo keep > "$home/.vst3/Other.vst3/keep"
    before=$(snapshot "$home")

    if ! log=$(HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        make -s -C "$root/cwd" -f "$repo/Makefile" install-files \
        BUILD_DIR="$root/build dir's" BUILD_TYPE="$type" HOME="$home" 2>&1); then
        fail "make install-files failed: $log"
    fi

    [ "$(snapshot "$home")" = "$before" ] || fail "something outside the HOME changed:
$(diff <(echo "$before") <(snapshot "$home") || true)"

    artefacts="$build/Veltrane_artefacts/$type"
    presets="$build/presets"
    for pair in \
        "$artefacts/VST3/Veltrane.vst3|$home/.vst3/Veltrane.vst3" \
        "$artefacts/LV2/Veltrane.lv2|$home/.lv2/Veltrane.lv2" \
        "$presets/LV2/Veltrane-presets.lv2|$home/.lv2/Veltrane-presets.lv2" \
        "$presets/VST3/Quillmar Audio/Veltrane|$home/.vst3/presets/Quillmar Audio/Veltrane"; do
        from=${pair%%|*}
        to=${pair#*|}
        [ -d "$from" ] || fail "nothing built at $from"
        diff -r "$from" "$to" > /dev/null 2>&1 || fail "$to is not a copy of $from"
    done
    [ -f "$home/.vst3/Veltrane.vst3/Contents/x86_64-linux/Veltrane.so" ] || fail "no VST3 binary installed"
    [ "$(find "$home/.vst3/presets" -name '*.vstpreset' | wc -l)" -gt 0 ] || fail "no VST3 presets installed"
    [ -f "$home/.vst3/Other.vst3/keep" ] || fail "another plug-in in the HOME went away"
    [ -x "$home/.local/bin/veltrane-stage" ] && cmp -s "$build/tools/veltrane-stage" "$home/.local/bin/veltrane-stage" ||
        fail "veltrane-stage is not installed"
    grep -q '^Exec=veltrane-stage$' "$home/.local/share/applications/veltrane-stage.desktop" ||
        fail "no menu entry for Veltrane Stage"
    [ -f "$home/.local/share/icons/hicolor/scalable/apps/veltrane-stage.svg" ] || fail "no icon for Veltrane Stage"

    rm -rf "$root/my" "$root/cwd" "$home"
done

[ "$failures" = 0 ] && echo "make install-files: both HOMEs installed, nothing else touched"
exit $((failures > 0))

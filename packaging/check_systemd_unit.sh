#!/usr/bin/env bash
# `systemd-analyze verify` of the installed unit brennik@.service. Stages `cmake --install
# BUILD_DIR` into STAGE_DIR (DESTDIR, prefix /usr) and verifies an instance of the staged template
# whose ExecStart names the staged program (systemd checks that the program exists; /usr/bin/Brennik
# need not be installed on this machine). Any message of systemd-analyze fails the check: it
# reports unknown keys and bad values as warnings with exit status 0.
# Exit status 77 (ctest: skipped) where systemd-analyze is missing.
# Run by ctest (packaging.systemd_unit):
#   check_systemd_unit.sh CMAKE BUILD_DIR STAGE_DIR BINDIR UNIT_DIR
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: $0 CMAKE BUILD_DIR STAGE_DIR BINDIR UNIT_DIR" >&2; exit 2; }
cmake=$1
build=$2
stage=$3
bindir=$4
unit_dir=$5

if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd_unit: skipped, systemd-analyze is not installed (package systemd)"
    exit 77
fi

rm -rf "$stage" "$stage-verify"
if ! DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr --component brennik >"$stage.log" 2>&1; then
    cat "$stage.log" >&2
    echo "systemd_unit: cmake --install failed" >&2
    exit 1
fi
unit="$stage/usr/$unit_dir/brennik@.service"
program="/usr/$bindir/Brennik"
[ -f "$unit" ] || { echo "systemd_unit: $unit was not installed" >&2; exit 1; }
grep -q "^ExecStart=$program " "$unit" || { echo "systemd_unit: the unit does not start $program" >&2; exit 1; }

mkdir -p "$stage-verify"
sed "s|^ExecStart=$program |ExecStart=$stage$program |" "$unit" >"$stage-verify/brennik@.service"
ln -s "brennik@.service" "$stage-verify/brennik@check.service"
status=0
output=$(systemd-analyze verify "$stage-verify/brennik@check.service" 2>&1) || status=$?
echo "systemd-analyze verify brennik@check.service: status $status"
[ -z "$output" ] || echo "$output"
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    echo "systemd_unit: the unit does not pass systemd-analyze verify" >&2
    exit 1
fi
echo "brennik@.service verified"

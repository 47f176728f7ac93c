#!/usr/bin/env bash
# The installed programs at work. Stages `cmake --install BUILD_DIR` into STAGE_DIR (DESTDIR,
# prefix /usr) and runs, from the staged tree only:
#   1. Brennik --help;
#   2. zavrel-sim on a pseudo-terminal: COM1 with the instrument of the project file's minimal
#      example (brennik/model/PROJECT_FILE.md);
#   3. a private MariaDB server (scripts/mariadb-private) and Brennik --create-database;
#   4. Brennik --collect on that example project for a few seconds, which must end with status 0,
#      report reads without failures and leave rows of both channels in the archive, with the
#      channel names arriving intact through code page 1251.
# Run by ctest (packaging.installed_programs):
#   check_installed_programs.sh CMAKE BUILD_DIR STAGE_DIR BINDIR
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: $0 CMAKE BUILD_DIR STAGE_DIR BINDIR" >&2; exit 2; }
cmake=$1
build=$2
stage=$3
bindir=$4
root=$(cd "$(dirname "$0")/.." && pwd)
work="$stage-run"
seconds=3

fail() {
    echo "installed_programs: $*" >&2
    exit 1
}
show() { # a file's text, indented, for a failure's context
    sed 's/^/    /' "$1" >&2 || true
}

sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    if [ -d "$work/db" ]; then
        "$root/scripts/mariadb-private" stop "$work/db" >/dev/null 2>&1 || true
    fi
}
trap cleanup EXIT

rm -rf "$stage" "$work"
mkdir -p "$work"
if ! DESTDIR="$stage" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
    show "$work/install.log"
    fail "cmake --install failed"
fi
bin="$stage/usr/$bindir"
unset LD_LIBRARY_PATH # the staged programs find the staged libzavrel by their RPATH alone

echo "--- $bin/Brennik --help"
status=0
"$bin/Brennik" --help >"$work/help.out" 2>"$work/help.err" || status=$?
cat "$work/help.out"
[ "$status" -eq 0 ] || { show "$work/help.err"; fail "Brennik --help ended with status $status"; }
for option in --collect --create-database --settings --seconds --yes; do
    grep -q -- "$option" "$work/help.out" || fail "Brennik --help does not mention $option"
done

echo "--- $bin/zavrel-sim"
ports="$work/ports"
export ZAVREL_PORTS_DIR="$ports"
"$bin/zavrel-sim" --ports-dir "$ports" --port COM1 --device 1:3 --channel '1:3:0=sine(20,5,60)' \
    --channel '1:3:1=ramp(100,0.5)' </dev/null >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
# Waits for the simulator's "ready" line, or its end (a start-up failure).
while ! grep -q '^ready$' "$work/sim.out"; do
    kill -0 "$sim_pid" 2>/dev/null || { show "$work/sim.err"; fail "zavrel-sim ended during start-up"; }
    sleep 0.1
done
cat "$work/sim.out"

echo "--- private MariaDB"
db_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
MARIADB_PRIVATE_USER=brennik MARIADB_PRIVATE_PASSWORD=brennik \
    "$root/scripts/mariadb-private" start "$work/db" "$db_port" >"$work/db.out" 2>&1 ||
    { show "$work/db.out"; fail "the private MariaDB did not start"; }
export MYSQL_UNIX_PORT="$work/db/mysqld.sock"
settings="$work/plant.ini"
printf '%s\r\n' "[DataBase]" "IP=localhost" "Name=brennik_installed" "User=brennik" "Password=brennik" "Port=0" \
    "SaveToDB=1" >"$settings"
chmod 600 "$settings"
"$bin/Brennik" --create-database --settings "$settings" --yes >"$work/create.out" 2>&1 ||
    { show "$work/create.out"; fail "Brennik --create-database failed"; }

echo "--- $bin/Brennik --collect (the project file's minimal example, $seconds s)"
project="$work/plant.net"
# The example between the marker comment and the end of its block, converted as the document says.
awk '/<!-- minimal project example -->/ { marker = 1; next }
     marker && /^```/ { if (inside) exit; inside = 1; next }
     inside { print }' "$root/brennik/model/PROJECT_FILE.md" >"$work/plant.txt"
[ -s "$work/plant.txt" ] || fail "no minimal project example found in brennik/model/PROJECT_FILE.md"
iconv -f UTF-8 -t CP1251 "$work/plant.txt" | sed 's/$/\r/' >"$project"
status=0
"$bin/Brennik" --collect "$project" --settings "$settings" --seconds "$seconds" --yes \
    >"$work/collect.out" 2>"$work/collect.err" || status=$?
cat "$work/collect.out"
[ "$status" -eq 0 ] || { show "$work/collect.err"; fail "Brennik --collect ended with status $status"; }

client=$(command -v mariadb || command -v mysql) || fail "no MariaDB client (mariadb-client)"
query() {
    "$client" --no-defaults --socket="$MYSQL_UNIX_PORT" --user=brennik --password=brennik \
        --default-character-set=utf8mb4 --batch --skip-column-names brennik_installed -e "$1"
}
query "SELECT c.Name, COUNT(*), SUM(t.Status <> 0) FROM data t JOIN channel c ON c.CHANNEL_ID = t.CHANNEL_ID
       GROUP BY c.CHANNEL_ID ORDER BY c.Number" >"$work/archive.txt"
echo "--- archive (channel, rows, failed rows)"
cat "$work/archive.txt"
# Both channels of the example, each with rows and none failed.
printf '%s\n' "Температура" "Давление" >"$work/expected-names.txt"
cut -f1 "$work/archive.txt" | diff -u "$work/expected-names.txt" - >&2 ||
    fail "the archive does not hold exactly the example's two channels"
while IFS=$'\t' read -r name rows failed; do
    [ "$rows" -gt 0 ] || fail "no rows archived for $name"
    [ "$failed" -eq 0 ] || fail "$failed failed reads archived for $name"
done <"$work/archive.txt"
echo "installed programs: help, simulator, archive and headless collection work"

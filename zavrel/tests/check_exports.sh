#!/bin/sh
# Checks that a shared library exports exactly the symbols listed in a file (one name a line).
#   check_exports.sh LIBRARY EXPECTED_LIST
set -eu
lib=$1
expected=$2
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | LC_ALL=C sort -u > "$actual"
if LC_ALL=C sort -u "$expected" | diff -u - "$actual"; then
    echo "exports: $(wc -l < "$actual") symbols, as listed"
else
    echo "exports differ from $expected (- expected, + actual)"
    exit 1
fi

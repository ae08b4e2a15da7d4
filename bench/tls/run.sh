#!/bin/sh
# Runs bench.py inside a private network namespace with only loopback (needs root, as the test
# run does): the servers and clients reach nothing beyond this machine.
# Usage: bench/tls/run.sh <build-dir> [transfer|static|transport ...]
set -eu
here=$(dirname "$0")
build=${1:?usage: run.sh <build-dir> [section ...]}
shift
exec unshare -n sh -c 'ip link set lo up && exec /usr/bin/python3 "$0" "$@"' "$here/bench.py" "$(realpath "$build")" "$@"

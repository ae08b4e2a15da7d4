#!/bin/sh
# Requests per second of the HTTP/1.1 server on loopback: wrk, 8 threads, keep-alive
# connections, a bounded run, against a handler that writes a 2 KiB body.
# Usage: bench/http/run_wrk.sh <build-dir> [duration, default 5s] [connections, default 64]
set -eu
build=${1:?usage: run_wrk.sh <build-dir> [duration] [connections]}
duration=${2:-5s}
conns=${3:-64}
fifo=$(mktemp -u)
mkfifo "$fifo"
"$build/bin/http_bench_server" >"$fifo" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$fifo"' EXIT
read -r port <"$fifo"
wrk -t8 -c"$conns" -d"$duration" --latency "http://127.0.0.1:$port/"

#!/usr/bin/env bash
# Compares builds of the gateway load test on a shared machine: runs BM_GatewayLoad (N = 1, 10,
# 100) of every given binary in turn, ROUNDS times, the order reversed every other round so no
# build always runs first, and prints each build's median calls/s and p50 per N, with the load
# average before and after every run. The TARKO_TEST_* servers must be exported.
#
# Usage: bench/datacenter_load_bench_ab.sh OUTDIR ROUNDS NAME=BINARY [NAME=BINARY ...]
#   e.g. bench/datacenter_load_bench_ab.sh /tmp/ab 5 before=/tmp/b/datacenter_load_bench \
#          after=build/bench/datacenter_load_bench
set -euo pipefail
if [ $# -lt 3 ]; then
  sed -n '2,9p' "$0" >&2
  exit 2
fi
out=$1
rounds=$2
shift 2
mkdir -p "$out"
for r in $(seq 1 "$rounds"); do
  builds=("$@")
  if ((r % 2 == 0)); then mapfile -t builds < <(printf '%s\n' "$@" | tac); fi
  for nb in "${builds[@]}"; do
    name=${nb%%=*}
    bin=${nb#*=}
    before=$(cut -d' ' -f1-3 /proc/loadavg)
    rc=0
    "$bin" --benchmark_filter='BM_GatewayLoad/' --benchmark_out="$out/$name-$r.json" \
      --benchmark_out_format=json >"$out/$name-$r.log" 2>&1 || rc=$?
    echo "round $r $name load before $before after $(cut -d' ' -f1-3 /proc/loadavg) exit $rc" |
      tee -a "$out/runs.txt"
  done
done
python3 - "$out" <<'EOF'
import collections, glob, json, re, statistics, sys
runs = collections.defaultdict(lambda: collections.defaultdict(list))
for f in sorted(glob.glob(sys.argv[1] + "/*.json")):
    name = re.sub(r"-\d+\.json$", "", f.split("/")[-1])
    for b in json.load(open(f))["benchmarks"]:
        runs[name][int(b["name"].split("/")[1])].append(b)
for name in runs:
    for n in sorted(runs[name]):
        v = runs[name][n]
        rates = ", ".join(f"{b['calls_per_s']:.0f}" for b in v)
        print(f"{name} N={n}: {len(v)} runs, calls/s median "
              f"{statistics.median(b['calls_per_s'] for b in v):.0f} ({rates}), p50 median "
              f"{statistics.median(b['p50_ms'] for b in v):.1f} ms, failed "
              f"{sum(b['failed_calls'] for b in v):.0f}, lost {sum(b['lost_rows'] for b in v):.0f}")
EOF

#!/usr/bin/env bash
# Sums the bytes and calls of read and pread64 in a log of `strace -f -e trace=openat,pread64,read`
# by the file each descriptor was opened on (tree numbers and the staging directory's name folded),
# and counts the opens of each file:
#   strace -f -e trace=openat,pread64,read -e signal=none -o LOG forestFit ...
#   bash bench/strace_reads_by_file.sh LOG
set -euo pipefail
awk '
function fold(p) {
  gsub(/tree[0-9]+/, "treeN", p)
  gsub(/forestFit-[^\/]*/, "STAGING", p)
  gsub(/model\.tmp\.[^\/]*/, "model.tmp", p)
  return p
}
/openat\(/ {
  if (match($0, /"[^"]*"/)) p = fold(substr($0, RSTART + 1, RLENGTH - 2))
  if (match($0, /= [0-9]+$/)) { path[substr($0, RSTART + 2)] = p; opens[p]++ }
}
/pread64\(|[^p]read\(/ {
  if (!match($0, /\([0-9]+,/)) next
  fd = substr($0, RSTART + 1, RLENGTH - 2)
  if (!match($0, /= [0-9]+$/)) next
  kind = ($0 ~ /pread64\(/) ? "pread64" : "read"
  key = path[fd] " " kind
  calls[key]++
  bytes[key] += substr($0, RSTART + 2)
}
END {
  for (k in calls) {
    split(k, parts, " ")
    printf "%12.1f MB %9d calls %7d opens  %s\n", bytes[k] / 1048576, calls[k], opens[parts[1]], k
  }
}' "$1" | sort -rn

#!/usr/bin/env bash
# Times our scan against other tools on the same warm tree, in one run, and checks that our deep
# groups are the same sets of files as theirs.
#
#   bench/compare.sh [--before OLD_BUILD_DIR] [--no-rmlint] BUILD_DIR [TREE [TREE_ARGS...]]
#
# BUILD_DIR holds bench/scan_bench and bench/bench_make_tree. TREE (default
# /work/tmp-bench/tree) is built first when it does not exist, by bench_make_tree TREE TREE_ARGS
# (none: the 300,000-file tree; "pairs": the tree of 100,000 equal pairs); remove it when you are
# done. --before times the scan_bench of an older build too, so one run holds before and after.
# --no-rmlint leaves out rmlint, which takes minutes on the big tree.
#
# The tools take turns: each of three rounds runs find, our quick scan, our deep scan (and the
# older build's) and jdupes once, so a busy spell of the shared machine falls on all of them
# rather than on one. The figures are the least of the three rounds; the per-round ratios show
# how much the load moved them. Run it under `taskset -c 0,1` for two cores: every tool inherits
# the CPU set.
#
# Like with like: the tree has no hard links, no symbolic links and no hidden names, so the three
# tools' differing rules for those do not apply. Its empty files are dropped by us, ignored by
# jdupes (no -z) and kept out of rmlint's duplicates by -T df; groups are therefore compared as
# sets of non-empty files.
set -euo pipefail

before=""
use_rmlint=1
while [[ $# -gt 0 && $1 == --* ]]; do
  case "$1" in
    --before) before=${2:?--before needs a build folder}; shift 2 ;;
    --no-rmlint) use_rmlint=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
build=${1:?usage: compare.sh [--before OLD_BUILD_DIR] [--no-rmlint] BUILD_DIR [TREE [TREE_ARGS...]]}
tree=${2:-/work/tmp-bench/tree}
shift $(( $# < 2 ? $# : 2 ))
bench="$build/bench/scan_bench"
[[ -x "$bench" ]] || { echo "no $bench: build the scan_bench target" >&2; exit 2; }
old_bench=""
if [[ -n "$before" ]]; then
  old_bench="$before/bench/scan_bench"
  [[ -x "$old_bench" ]] || { echo "no $old_bench" >&2; exit 2; }
fi
if [[ ! -d "$tree" ]]; then
  mkdir -p "$(dirname "$tree")"
  "$build/bench/bench_make_tree" "$tree" "$@"
fi
out=$(mktemp -d "$(dirname "$tree")/compare.XXXXXX")
trap 'rm -rf "$out"' EXIT
export LC_ALL=C

now() { date +%s.%N; }
# Runs a command with its output going to file $1, prints the seconds it took.
timed_to() {
  local file=$1 t0 t1
  shift
  t0=$(now)
  "$@" > "$file" 2> /dev/null
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}
# One value of scan_bench's line in file $1.
field() { tr ' ' '\n' < "$1" | sed -n "s/^$2=//p"; }
least() { tr ' ' '\n' | awk 'NF { if (best == "" || $1 < best) best = $1 } END { print best }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# fdupes-style lists (groups separated by blank lines) to one sorted line per group.
normalise_groups() {
  awk 'BEGIN { g = 0 } /^$/ { g++; next } { print g "\t" $0 }' "$1" |
    sort -t $'\t' -k1,1n -k2 |
    awk -F '\t' '$1 != prev && NR > 1 { print line; line = "" }
                 { line = (line == "" ? $2 : line "\t" $2); prev = $1 }
                 END { if (line != "") print line }' |
    sort
}

echo "tree: $tree ($(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)); $(nproc) CPUs; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "warming the cache..."
find "$tree" -type f -print0 | xargs -0 cat > /dev/null
find "$tree" -type f -printf '%s\n' > /dev/null
"$bench" quick "$tree" > /dev/null

declare -A all=()
add() { all[$1]="${all[$1]:-} $2"; }
last() { echo "${all[$1]##* }"; }
echo
echo "round  find  quick  deep  jdupes  (quick/find deep/jdupes)${old_bench:+  before: quick deep}"
for round in 1 2 3; do
  add find "$(timed_to /dev/null find "$tree" -type f -printf '%s\n')"
  "$bench" quick "$tree" > "$out/quick.line"
  [[ -z "$old_bench" ]] || "$old_bench" quick "$tree" > "$out/old_quick.line"
  "$bench" deep "$tree" "$out/ours.txt" > "$out/deep.line"
  [[ -z "$old_bench" ]] || "$old_bench" deep "$tree" > "$out/old_deep.line"
  add jdupes "$(timed_to "$out/jdupes.raw" jdupes -r "$tree")"
  for m in quick deep; do
    add "$m" "$(field "$out/$m.line" scan_s)"
    add "${m}_answer" "$(field "$out/$m.line" with_answer_s)"
    [[ -z "$old_bench" ]] || add "old_$m" "$(field "$out/old_$m.line" scan_s)"
  done
  printf '  %s  %6s %6s %6s %7s  (%s %s)' "$round" "$(last find)" "$(last quick)" "$(last deep)" "$(last jdupes)" \
    "$(ratio "$(last quick)" "$(last find)")" "$(ratio "$(last deep)" "$(last jdupes)")"
  [[ -z "$old_bench" ]] || printf '  %6s %6s' "$(last old_quick)" "$(last old_deep)"
  echo
done
best() { echo "${all[$1]}" | least; }
rmlint_s=""
if (( use_rmlint )); then
  rmlint_s=$(timed_to /dev/null rmlint --algorithm=sha256 -T df -o fdupes:"$out/rmlint.raw" "$tree")
fi

echo
echo "seconds (least of the rounds; ours is the engine call, scan_s):"
printf '  find -printf %%s  %8s\n' "$(best find)"
printf '  ours quick       %8s   (with the answer JSON: %s)\n' "$(best quick)" "$(best quick_answer)"
printf '  ours deep        %8s   (with the answer JSON: %s)\n' "$(best deep)" "$(best deep_answer)"
if [[ -n "$old_bench" ]]; then
  printf '  before quick     %8s\n' "$(best old_quick)"
  printf '  before deep      %8s\n' "$(best old_deep)"
fi
printf '  jdupes -r        %8s\n' "$(best jdupes)"
[[ -z "$rmlint_s" ]] || printf '  rmlint sha256    %8s\n' "$rmlint_s"
echo "ratios of the least figures:"
printf '  deep / jdupes    %6s\n' "$(ratio "$(best deep)" "$(best jdupes)")"
printf '  quick / find     %6s\n' "$(ratio "$(best quick)" "$(best find)")"
[[ -z "$rmlint_s" ]] || printf '  deep / rmlint    %6s\n' "$(ratio "$(best deep)" "$rmlint_s")"
if [[ -n "$old_bench" ]]; then
  printf '  before deep / jdupes %6s\n' "$(ratio "$(best old_deep)" "$(best jdupes)")"
  printf '  before quick / find  %6s\n' "$(ratio "$(best old_quick)" "$(best find)")"
fi
echo "memory and counts (last round):"
fields='^(mode|files|groups|grouped_files|skipped|scan_peak_rss_kb|scan_bytes_per_file|bytes_per_file|bytes_per_grouped_file)='
for line in "$out/quick.line" "$out/deep.line" ${old_bench:+"$out/old_deep.line"}; do
  tr ' ' '\n' < "$line" | grep -E "$fields" | paste -sd ' '
done

echo "same groups:"
normalise_groups "$out/jdupes.raw" > "$out/jdupes.txt"
sort "$out/ours.txt" > "$out/ours.sorted"
tools=(jdupes)
if (( use_rmlint )); then normalise_groups "$out/rmlint.raw" > "$out/rmlint.txt"; tools+=(rmlint); fi
status=0
for tool in "${tools[@]}"; do
  if cmp -s "$out/ours.sorted" "$out/$tool.txt"; then
    echo "  $tool: the same $(wc -l < "$out/$tool.txt") groups"
  else
    echo "  $tool: DIFFERENT (ours $(wc -l < "$out/ours.sorted"), $tool $(wc -l < "$out/$tool.txt") groups)"
    diff "$out/ours.sorted" "$out/$tool.txt" | head -5
    status=1
  fi
done
exit $status

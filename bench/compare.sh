#!/usr/bin/env bash
# Times our scan against other tools on the same warm tree, in one run, and checks that our deep
# groups are the same sets of files as theirs.
#
#   bench/compare.sh BUILD_DIR [TREE [TREE_ARGS...]]
#
# BUILD_DIR holds bench/scan_bench and bench/bench_make_tree. TREE (default
# /work/tmp-bench/tree) is built first when it does not exist, by bench_make_tree TREE TREE_ARGS
# (none: the 300,000-file tree; "pairs": the tree of 100,000 equal pairs); remove it when you are
# done.
#
# Like with like: the tree has no hard links, no symbolic links and no hidden names, so the three
# tools' differing rules for those do not apply. Its empty files are dropped by us, ignored by
# jdupes (no -z) and kept out of rmlint's duplicates by -T df; groups are therefore compared as
# sets of non-empty files.
set -euo pipefail

build=${1:?usage: compare.sh BUILD_DIR [TREE [TREE_ARGS...]]}
tree=${2:-/work/tmp-bench/tree}
shift $(( $# < 2 ? $# : 2 ))
bench="$build/bench/scan_bench"
[[ -x "$bench" ]] || { echo "no $bench: build the scan_bench target" >&2; exit 2; }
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
# The least of three runs: the figure least disturbed by the rest of the machine.
best_of_3() {
  local best="" t
  for _ in 1 2 3; do
    t=$(timed_to /dev/null "$@")
    best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')
  done
  echo "$best"
}
# The least of three scan_s figures that scan_bench reports: the engine call itself, without the
# answer's JSON (the command layer's work) or process start and exit.
best_scan_of_3() {
  local best="" t
  for _ in 1 2 3; do
    t=$("$bench" "$@" | tr ' ' '\n' | sed -n 's/^scan_s=//p')
    best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')
  done
  echo "$best"
}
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

echo "tree: $tree ($(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1))"
echo "warming the cache..."
find "$tree" -type f -print0 | xargs -0 cat > /dev/null
find "$tree" -type f -printf '%s\n' > /dev/null
"$bench" quick "$tree" > /dev/null

find_s=$(best_of_3 find "$tree" -type f -printf '%s\n')
quick_s=$(best_scan_of_3 quick "$tree")
deep_s=$(best_scan_of_3 deep "$tree")
quick_process_s=$(best_of_3 "$bench" quick "$tree")
deep_process_s=$(best_of_3 "$bench" deep "$tree")
jdupes_s=$(timed_to "$out/jdupes.raw" jdupes -r "$tree")
rmlint_s=$(timed_to /dev/null rmlint --algorithm=sha256 -T df -o fdupes:"$out/rmlint.raw" "$tree")

echo
echo "seconds (best of 3 for find and ours):"
printf '  find -printf %%s  %8s\n' "$find_s"
printf '  ours quick       %8s   (whole process with the answer JSON: %s)\n' "$quick_s" "$quick_process_s"
printf '  ours deep        %8s   (whole process with the answer JSON: %s)\n' "$deep_s" "$deep_process_s"
printf '  jdupes -r        %8s\n' "$jdupes_s"
printf '  rmlint sha256    %8s\n' "$rmlint_s"
echo "ratios:"
printf '  deep / jdupes    %6s   (target at most 0.70)\n' "$(ratio "$deep_s" "$jdupes_s")"
printf '  deep / rmlint    %6s\n' "$(ratio "$deep_s" "$rmlint_s")"
printf '  quick / find     %6s   (target at most 1.50)\n' "$(ratio "$quick_s" "$find_s")"
printf '  process quick / find %6s\n' "$(ratio "$quick_process_s" "$find_s")"
echo "memory and counts:"
"$bench" quick "$tree" | tr ' ' '\n' | grep -E '^(mode|files|groups|grouped_files|scan_peak_rss_kb|scan_bytes_per_file|bytes_per_file)=' | paste -sd ' '
"$bench" deep "$tree" "$out/ours.txt" | tr ' ' '\n' | grep -E '^(mode|files|groups|grouped_files|scan_peak_rss_kb|scan_bytes_per_file|bytes_per_file)=' | paste -sd ' '

echo "same groups:"
normalise_groups "$out/jdupes.raw" > "$out/jdupes.txt"
normalise_groups "$out/rmlint.raw" > "$out/rmlint.txt"
sort "$out/ours.txt" > "$out/ours.sorted"
status=0
for tool in jdupes rmlint; do
  if cmp -s "$out/ours.sorted" "$out/$tool.txt"; then
    echo "  $tool: the same $(wc -l < "$out/$tool.txt") groups"
  else
    echo "  $tool: DIFFERENT (ours $(wc -l < "$out/ours.sorted"), $tool $(wc -l < "$out/$tool.txt") groups)"
    diff "$out/ours.sorted" "$out/$tool.txt" | head -5
    status=1
  fi
done
exit $status

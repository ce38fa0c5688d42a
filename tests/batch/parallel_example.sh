#!/usr/bin/env bash
# The GNU parallel example of the README ("Threads and many maps"), run on
# copies of the sample maps and one broken map. Checks that every map has its
# own exit status in the job log (1 for the broken one, 0 for the others),
# that every output is there, in --out-dir or, for a project, in its subsets
# file, and that no temporary file is left anywhere.
#
#   tests/batch/parallel_example.sh TAVREL_CLI [SOURCE_DIR]
set -euo pipefail
cli=$(realpath "$1")
src=$(realpath "${2:-$(dirname "$0")/../..}")
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-batch-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work"
fail() { echo "parallel example: $*" >&2; exit 1; }

# Seven maps and a broken one (an ANG file cut off in its data lines).
mkdir maps
for k in 1 2 3; do
  cp "$src/examples/nickel.cpr" "maps/nickel$k.cpr"
  cp "$src/examples/nickel.crc" "maps/nickel$k.crc"
done
cp "$src/tests/data/pictures/square.ang" maps/square.ang
cp "$src/tests/data/pictures/hexagonal.ang" maps/hex.ang
cp "$src/tests/data/ebsdlib_Test_1.ang" maps/test1.ang
cp "$src/tests/data/defdap-io_testDataEBSD.ctf" maps/crop.ctf
head -c 8000 "$src/tests/data/ebsdlib_Test_1.ang" > maps/broken.ang

# The example: one job per map, one thread per job, every output of a map
# named after it in out/, and a job log with each map's exit status.
PATH=$(dirname "$cli"):$PATH
status=0
ls maps/*.ang maps/*.ctf maps/*.cpr |
  parallel --will-cite --jobs 4 --joblog jobs.log \
    'tavrel-cli go --threads 1 --out-dir out {} > out-{/.}.txt 2>&1 &&
     tavrel-cli detect --threads 1 --out-dir out -o {/.}.json {}' || status=$?
[ "$status" = 1 ] || fail "parallel exited with $status, not 1 (one failed job)"

# The job log: a tab-separated row per job, Exitval in column 7, the command last.
[ "$(tail -n +2 jobs.log | wc -l)" = 8 ] || fail "the job log does not list eight jobs"
while IFS=$'\t' read -r _ _ _ _ _ _ exitval _ command; do
  case "$command" in
    *broken.ang*) [ "$exitval" = 1 ] || fail "broken.ang exited with $exitval, not 1" ;;
    *) [ "$exitval" = 0 ] || fail "'$command' exited with $exitval" ;;
  esac
done < <(tail -n +2 jobs.log)
grep -q 'broken.ang' out-broken.txt || fail "the failure does not name its map"

# Every output: the image of each map with no project in out/, the subset of
# each project in its subsets file, and every detection result.
for m in square hex test1; do [ -s "out/$m.ang_GB.png" ] || fail "no out/$m.ang_GB.png"; done
[ -s out/crop.ctf_GB.png ] || fail "no out/crop.ctf_GB.png"
for k in 1 2 3; do
  grep -q '^subset: .* "GB"' "out-nickel$k.txt" || fail "nickel$k.cpr has no GB subset"
  [ -s "maps/nickel$k.subsets" ] || fail "no maps/nickel$k.subsets"
done
for m in square hex test1 crop nickel1 nickel2 nickel3; do
  grep -q '"gb_pixels"' "out/$m.json" || fail "out/$m.json is not a detection result"
done
[ ! -e out/broken.json ] && [ ! -e out/broken.ang_GB.png ] || fail "outputs of the broken map"
# The copies differ only in the file they name.
cmp -s <(grep -v '"file"' out/nickel1.json) <(grep -v '"file"' out/nickel3.json) ||
  fail "copies of one map gave different results"

# No temporary file left behind.
left=$(find . -name '*.tavrel-tmp-*' | head -n 5)
[ -z "$left" ] || fail "temporary files left: $left"
echo "parallel example: 8 maps, 1 refused, every output there, no temporary file left"

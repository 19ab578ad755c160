#!/usr/bin/env bash
# The scan workflow on two small genomes: both scanned, the summary gathers both.
# Usage: workflow_test.sh TANDREL SOURCE_DIR. Exit 77 (skipped) only when snakemake is missing.
set -euo pipefail
tandrel=$1
source_dir=$2
if ! command -v snakemake >/dev/null 2>&1; then
  echo "SKIPPED: snakemake is not installed (apt-get install snakemake, or make deps)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tandrel-workflow-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/genomes"
/usr/bin/python3 - "$work/genomes" <<'PY'
import gzip, random, sys
rng = random.Random(11)
def chromosome(n, at_islands):
    s = [rng.choice("ACGT") for _ in range(n)]
    for start in at_islands:
        s[start:start + 400] = [rng.choice("AT") for _ in range(400)]
    return "".join(s)
with open(sys.argv[1] + "/one.fa", "w") as f:
    f.write(">c1 first genome\n" + chromosome(20000, [5000]) + "\n")
with gzip.open(sys.argv[1] + "/two.fa.gz", "wt") as f:
    f.write(">x1\n" + chromosome(15000, [3000, 11000]) + "NNNN" + chromosome(800, []) + "\n")
    f.write(">x2\n" + chromosome(9000, []) + "\n")
PY
printf 'sample\tspecies\tgenome\toptions\n' > "$work/samples.tsv"
printf 'one\tcerevisiae\tgenomes/one.fa\t--window 300 --step 50\n' >> "$work/samples.tsv"
printf 'two\tpombe\tgenomes/two.fa.gz\t\n' >> "$work/samples.tsv"
cd "$work"
snakemake -s "$source_dir/workflow/Snakefile" --cores 2 --quiet \
  --config samples="$work/samples.tsv" outdir=out tandrel="$tandrel" threads=2 >snakemake.log 2>&1 || {
  cat snakemake.log; exit 1; }
for f in out/one.bed out/one.bedgraph out/one.json out/two.bed out/two.bedgraph out/two.json; do
  [ -s "$f" ] || { echo "missing or empty: $f"; exit 1; }
done
/usr/bin/python3 - out/summary.tsv <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert [r["sample"] for r in rows] == ["one", "two"], rows
length = {r["sample"]: int(r["genome_length"]) for r in rows}
assert length == {"one": 20000, "two": 15000 + 4 + 800 + 9000}, length
skipped = {r["sample"]: int(r["windows_skipped"]) for r in rows}
assert skipped["one"] == 0 and skipped["two"] > 0, skipped
assert rows[1]["species"] == "Schizosaccharomyces pombe", rows[1]
print("workflow: both genomes scanned and summarised")
PY

#!/usr/bin/env bash
# The scan workflow on small genomes: each scanned, the summary gathers them with their
# warnings; a mistyped species stops the run before any job; the installed Snakefile runs
# the tandrel installed beside it.
# Usage: workflow_test.sh TANDREL SOURCE_DIR BUILD_DIR. Exit 77 (skipped) only when snakemake
# is missing.
set -euo pipefail
tandrel=$1
source_dir=$2
build_dir=$3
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
printf 'three\tKomagataella phaffii\tgenomes/one.fa\t\n' >> "$work/samples.tsv"
cd "$work"

# A species tandrel cannot place stops the run before any job, naming sample and species.
cp samples.tsv typo.tsv
printf 'four\tcerevisae\tgenomes/one.fa\t\n' >> typo.tsv
if snakemake -s "$source_dir/workflow/Snakefile" --cores 2 --quiet \
  --config samples="$work/typo.tsv" outdir=typo tandrel="$tandrel" threads=2 >typo.log 2>&1; then
  echo "a mistyped species was not refused"; exit 1
fi
grep -q "sample four: tandrel: unknown species 'cerevisae'" typo.log || { cat typo.log; exit 1; }
[ ! -e typo ] || { echo "jobs ran before the species was checked:"; ls -R typo; exit 1; }

snakemake -s "$source_dir/workflow/Snakefile" --cores 2 --quiet \
  --config samples="$work/samples.tsv" outdir=out tandrel="$tandrel" threads=2 >snakemake.log 2>&1 || {
  cat snakemake.log; exit 1; }
for f in out/{one,two,three}.{bed,narrowPeak,bedgraph,sizes,json}; do
  [ -s "$f" ] || { echo "missing or empty: $f"; exit 1; }
done
/usr/bin/python3 - out/summary.tsv <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert [r["sample"] for r in rows] == ["one", "three", "two"], rows
length = {r["sample"]: int(r["genome_length"]) for r in rows}
assert length == {"one": 20000, "two": 15000 + 4 + 800 + 9000, "three": 20000}, length
skipped = {r["sample"]: int(r["windows_skipped"]) for r in rows}
assert skipped["one"] == 0 and skipped["two"] > 0, skipped
assert rows[2]["species"] == "Schizosaccharomyces pombe", rows[2]
# The stand-in model's warning stays with its row; the validated one has none.
warning = {r["sample"]: r["warning"] for r in rows}
assert warning["one"] == "" and "not validated" in warning["three"], warning
print("workflow: the genomes scanned and summarised")
PY

# Installed: the Snakefile under share/tandrel/workflow runs the tandrel beside it.
cmake --install "$build_dir" --prefix "$work/prefix" >install.log 2>&1 || { cat install.log; exit 1; }
snakemake -s "$work/prefix/share/tandrel/workflow/Snakefile" --cores 2 --quiet \
  --config samples="$work/samples.tsv" outdir=installed threads=2 >installed.log 2>&1 || {
  cat installed.log; exit 1; }
/usr/bin/python3 - installed/one.json "$work/prefix/bin/tandrel" <<'PY'
import json, sys
command = json.load(open(sys.argv[1]))["command"]
assert command[0] == sys.argv[2], command
print("workflow: the installed Snakefile ran the installed program")
PY

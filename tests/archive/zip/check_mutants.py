#!/usr/bin/env python3
"""Single-byte mutants of ZIP files, read by `scan` and by `unzip -t` (and `7z t` with --7z).

For every byte of each ZIP, each mutation (--ops: xNN flips the bits of NN, =NN sets the byte) makes one
mutant. Every mutant is searched by `scan -r -a` for a word that every entry holds (--word, "entry" in the
samples), so that an item is listed only when it was extracted, and tested by the independent tools. Per
mutant and entry of the original archive:

  read                     scan lists the item and names it in no report;
  read with a report       scan lists the item and a report names it (a damaged header said, data read);
  read under another name  an item is listed under a name the original does not have (a damaged name);
  named                    a report names it (or reports about the archive without naming an entry);
  silent                   none of these: the entry is lost without a word.

The tally counts besides the entries that an independent tool reads and scan does not read ("missed"),
and the reports by kind (numbers replaced by N). Without ZIP arguments it makes the usual samples: five
text files by Info-ZIP zip, Python zipfile with ZIP64 and 7z. It ends non-zero when an entry was silent.

  check_mutants.py [--scan build/release/bin/scan] [--ops x01,x80] [--word entry] [--7z] [--show N]
                   [--keep FOLDER] [ZIP...]
"""

import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile


def make_samples(folder):
    src = os.path.join(folder, "src")
    os.makedirs(src)
    words = ["alpha", "beta", "gamma", "needle", "delta", "omega", "zeta"]
    names = []
    for i in range(1, 6):
        rng = random.Random(i)
        lines = [" ".join(rng.choice(words) for _ in range(8)) for _ in range(12 * i)]
        name = "f%d.txt" % i
        with open(os.path.join(src, name), "w") as f:
            f.write("\n".join(lines) + "\nentry %d\n" % i)
        names.append(name)
    out = []
    path = os.path.join(folder, "infozip.zip")
    subprocess.run(["zip", "-q", path] + names, cwd=src, check=True)
    out.append(path)
    path = os.path.join(folder, "py64.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            with z.open(name, "w", force_zip64=True) as f, open(os.path.join(src, name), "rb") as s:
                f.write(s.read())
    out.append(path)
    path = os.path.join(folder, "sevenz.zip")
    if shutil.which("7z"):
        subprocess.run(["7z", "a", "-tzip", path] + names, cwd=src, check=True, stdout=subprocess.DEVNULL)
        out.append(path)
    return out


def parse_ops(text):
    ops = []
    for op in text.split(","):
        if op.startswith("x"):
            v = int(op[1:], 16)
            ops.append((op, lambda b, v=v: b ^ v))
        elif op.startswith("="):
            v = int(op[1:], 16)
            ops.append((op, lambda b, v=v: v))
        else:
            sys.exit("unknown mutation " + op)
    return ops


def unzip_ok(path):
    r = subprocess.run(["unzip", "-t", path], capture_output=True, text=True, errors="replace")
    return {m.group(1).strip() for m in re.finditer(r"testing: (.*?)\s+OK$", r.stdout, re.M)}


def sevenz_ok(path):
    # 7z names no entry that passes; the entries it lists with -slt less those its test names as failed.
    r = subprocess.run(["7z", "t", path], capture_output=True, text=True, errors="replace")
    if "Everything is Ok" in r.stdout:
        listed = subprocess.run(["7z", "l", "-slt", path], capture_output=True, text=True, errors="replace")
        return {m.group(1) for m in re.finditer(r"^Path = (.*)$", listed.stdout, re.M)} - {path}
    return None  # some failed: not used (7z does not say which passed in every case)


def run_scan(scan, folder, word):
    r = subprocess.run([scan, "-r", "-a", "-j", "2", "--", word, folder], capture_output=True, text=True,
                       errors="replace")
    found = collections.defaultdict(set)
    for line in r.stdout.splitlines():
        if "|" in line:
            arc, item = line.split("|", 1)
            found[arc].add(item)
    reports = collections.defaultdict(list)
    for line in r.stderr.splitlines():
        m = re.match(r"scan: ([^|:]*)(?:\|([^:]*))?: (.*)$", line)
        if m:
            reports[m.group(1)].append((m.group(2), m.group(3)))
    return found, reports


def kind(text):
    return re.sub(r"\d+", "N", text)[:120]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
    ap.add_argument("--scan", default=os.path.join(root, "build", "release", "bin", "scan"))
    ap.add_argument("--ops", default="x01,x80")
    ap.add_argument("--word", default="entry", help="a word that every entry holds")
    ap.add_argument("--7z", dest="sevenz", action="store_true")
    ap.add_argument("--show", type=int, default=5, help="examples shown per finding")
    ap.add_argument("--keep", help="folder to keep the mutants in")
    ap.add_argument("zips", nargs="*")
    a = ap.parse_args()
    scan = os.path.abspath(a.scan)
    work = a.keep or tempfile.mkdtemp(prefix="zipmut_")
    os.makedirs(work, exist_ok=True)
    zips = a.zips or make_samples(os.path.join(work, "samples"))
    ops = parse_ops(a.ops)
    totals = collections.Counter()
    kinds = collections.Counter()
    examples = collections.defaultdict(list)
    for z in zips:
        good = open(z, "rb").read()
        with zipfile.ZipFile(z) as zf:
            texts = {i.filename: zf.read(i) for i in zf.infolist() if not i.is_dir()}
        base = os.path.splitext(os.path.basename(z))[0]
        folder = os.path.join(work, base)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        mutants = {}
        for at in range(len(good)):
            for name, op in ops:
                v = op(good[at])
                if v == good[at]:
                    continue
                path = os.path.join(folder, "%s_%06d_%s.zip" % (base, at, name.replace("=", "s")))
                with open(path, "wb") as f:
                    f.write(good[:at] + bytes([v]) + good[at + 1:])
                mutants[path] = (at, name)
        found, reports = run_scan(scan, folder, a.word)
        for path, (at, name) in sorted(mutants.items()):
            totals["mutants"] += 1
            ours_found = found.get(path, set())
            rep = reports.get(path, [])
            named = {item for item, _ in rep if item}
            for _, text in rep:
                named |= {e for e in texts if "(" + e + "," in text or "(" + e + ")" in text
                          or ": " + e + ": " in text}
            archive_report = any(not item and not any(e in text for e in texts) for item, text in rep)
            for _, text in rep:
                kinds[kind(text)] += 1
            other = unzip_ok(path)
            if a.sevenz:
                s = sevenz_ok(path)
                if s:
                    other |= s
            # An entry read under a damaged name is no loss: each item found under an unknown name stands for
            # one entry not found under its own.
            renamed = len(ours_found - set(texts))
            for entry in texts:
                read = entry in ours_found and entry not in named
                noted = entry in ours_found and entry in named
                if noted:
                    totals["read with a report"] += 1
                totals["entries"] += 1
                if read:
                    totals["read"] += 1
                elif entry in named or archive_report:
                    totals["named"] += 1
                elif renamed > 0 and entry not in ours_found:
                    renamed -= 1
                    totals["read under another name"] += 1
                else:
                    totals["silent"] += 1
                    examples["silent"].append("%s byte %d %s: %s" % (base, at, name, entry))
                if entry in other and not read and not noted:
                    totals["missed"] += 1
                    examples["missed"].append("%s byte %d %s: %s: %s" % (
                        base, at, name, entry, "; ".join(t for i, t in rep if i in (None, entry))[:300]))
                if read and entry in other:
                    totals["both read"] += 1
        if not a.keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("totals:", dict(totals))
    print("reports by kind:")
    for k, n in kinds.most_common():
        print("  %6d  %s" % (n, k))
    for what, lines in examples.items():
        print("%s (%d), first %d:" % (what, len(lines), a.show))
        for line in lines[:a.show]:
            print("  " + line)
    if not a.keep and not a.zips:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if totals["silent"] else 0


if __name__ == "__main__":
    sys.exit(main())

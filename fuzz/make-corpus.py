#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets.

Usage: make-corpus.py OUT_DIR PIPELINE_OPT [TARGET]

With TARGET, only that target's corpus is made (pipeline-opt runs only for
the bytecode target's).

Splits every .mlir file under test/ and examples/ on `// -----` into one
case per file for the text target, adds the generic form of each case that
pipeline-opt reads, writes each case that pipeline-opt reads
as bytecode at version 5 and at the current version for the bytecode target,
adds a few fixed byte strings for the structure-aware and export targets,
the stimulus CSV files and the `//--- *.csv` parts of the tests (behind a
byte that chooses the ports) for the stimulus target, and the JSON files
and `//--- *.json` parts for the operator library target. Existing
files in OUT_DIR/<target> are kept, so a campaign's corpus grows across runs.
"""

import hashlib
import pathlib
import random
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ["test", "examples"]


def cases():
    for source in SOURCES:
        for path in sorted((ROOT / source).rglob("*.mlir")):
            for case in path.read_text().split("// -----"):
                if case.strip():
                    yield case.strip() + "\n"


def files_with_suffix(suffix):
    """The files under the sources with `suffix`, and the `//--- NAME`
    parts of split-file tests whose name has it."""
    for source in SOURCES:
        for path in sorted((ROOT / source).rglob("*" + suffix)):
            yield path.read_text(errors="replace")
        for path in sorted((ROOT / source).rglob("*.mlir")):
            parts = path.read_text().split("//--- ")
            for part in parts[1:]:
                name, _, body = part.partition("\n")
                if name.strip().endswith(suffix):
                    yield body


def write(directory, data):
    if isinstance(data, str):
        data = data.encode()
    name = hashlib.sha1(data).hexdigest()
    (directory / name).write_bytes(data)


TARGETS = ("text", "bytecode", "structured", "stimulus", "op-library",
           "export")


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] and sys.argv[3] not in TARGETS:
        sys.exit(__doc__)
    out = pathlib.Path(sys.argv[1])
    pipeline_opt = sys.argv[2]
    wanted = sys.argv[3:] or TARGETS
    dirs = {t: out / t for t in TARGETS}
    for target in wanted:
        dirs[target].mkdir(parents=True, exist_ok=True)

    num_text = num_bytecode = 0
    for case in cases():
        if "text" in wanted:
            write(dirs["text"], case)
            num_text += 1
        if "bytecode" not in wanted:
            continue
        for version in ("5", "6"):
            result = subprocess.run(
                [pipeline_opt, "--allow-unregistered-dialect", "--emit-bytecode",
                 f"--emit-bytecode-version={version}", "-"],
                input=case.encode(), capture_output=True)
            if result.returncode == 0:
                write(dirs["bytecode"], result.stdout)
                num_bytecode += 1

    generator = random.Random(0)
    for target in ("structured", "export"):
        for size in (0, 16, 64, 256, 1024) * 4:
            data = bytes(generator.randrange(256) for _ in range(size))
            if target in wanted:
                write(dirs[target], data)
    for suffix, target in ((".csv", "stimulus"), (".json", "op-library")):
        if target not in wanted:
            continue
        for text in files_with_suffix(suffix):
            prefixes = (b"", bytes([generator.randrange(256)]))
            for prefix in prefixes if target == "stimulus" else (b"",):
                write(dirs[target], prefix + text.encode())
    print(f"corpus in {out}: {num_text} text cases, {num_bytecode} bytecode files")


if __name__ == "__main__":
    main()

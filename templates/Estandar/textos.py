#!/usr/bin/env python3
"""Writes textos.txt, the language text table of the template, from textos.tsv.

The table is one line: the keys joined by "#", then the texts of each language
in the same order, parts joined by "|". Checks that every text fits a page and
a script string, and that the keys match the ones the template's files use.
"""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
LANGUAGES = ["ES", "EN", "FR", "DE"]  # the order of the LanguageTexts entry's name "ES|EN|FR|DE"


def main():
    keys, texts, problems = [], [[] for _ in LANGUAGES], []
    for number, line in enumerate((HERE / "textos.tsv").read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        columns = line.split("\t")
        if len(columns) != 1 + len(LANGUAGES):
            problems.append(f"textos.tsv:{number}: {len(columns)} columns")
            continue
        key, values = columns[0], columns[1:]
        if key in keys:
            problems.append(f"textos.tsv:{number}: {key} twice")
        keys.append(key)
        for column, value in enumerate(values):
            if re.search(r"[|#'\"\\\r\n]", value) or "%" in value and "%%" in value:
                problems.append(f"textos.tsv:{number}: {value!r} holds a character a page or script cannot take")
            try:
                value.encode("cp1252")
            except UnicodeEncodeError:
                problems.append(f"textos.tsv:{number}: {value!r} is not Windows-1252")
            texts[column].append(value)

    used = set()
    for path in HERE.rglob("*"):
        if path.suffix in (".html", ".js"):
            used.update(re.findall(r"%%TXT[A-Z0-9]+%%", path.read_text(encoding="utf-8")))
    for key in sorted(used - set(keys)):
        problems.append(f"{key} is used by the pages but has no texts")
    for key in sorted(k for k in keys if k.startswith("%%TXT") and k not in used):
        problems.append(f"{key} has texts but no page uses it")

    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    table = "|".join(["#".join(keys)] + ["#".join(column) for column in texts])
    (HERE / "textos.txt").write_text(table, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())

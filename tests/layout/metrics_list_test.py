#!/usr/bin/python3
"""The reference host's metric list against the code that serves it.

tools/reference_host/metrics.cpp is what /metrics serves.  Its metrics,
each with its type, must be exactly those of the tables in
docs/monitoring.md (the operator's list) and of the list in metrics.h's
header comment (the developer's), so that a metric added to the code and
not to the list, or left in the list after the code dropped it, fails
here.  Every other mention of a marlet_ series in the docs, the manual
pages and the shipped alert rules must name a metric the code serves.

    metrics_list_test.py SOURCE_DIR
"""

import glob
import re
import sys

CODE = "tools/reference_host/metrics.cpp"
HEADER = "tools/reference_host/metrics.h"
LIST = "docs/monitoring.md"
MENTIONS = ["README.md", "docs/*.md", "docs/man/*", "packaging/prometheus/*.yml"]

# f.add("name", MetricType::Gauge, ...) and
# family.name = "name"; family.type = MetricType::Counter;
ADDED = re.compile(r'"(marlet_\w+)",\s*MetricType::(\w+)')
FAMILY = re.compile(r'\.name\s*=\s*"(marlet_\w+)";\s*\w+\.type\s*=\s*MetricType::(\w+)')
# | `marlet_offset_seconds` | gauge | ...
TABLE_ROW = re.compile(r"^\|\s*`(marlet_\w+)`\s*\|\s*(\w+)\s*\|", re.M)
# //   marlet_name{labels}   gauge, ...  (the type may begin the next line)
HEADER_ENTRY = re.compile(r"^//\s+(marlet_\w+)(?:\{[^}\n]*\})?\s+(?://\s+)?(gauge|counter)\b", re.M)
MENTION = re.compile(r"(?<![\w/.])marlet_[a-z_]+[a-z](?![\w/.])")


def read(source, path):
    with open(f"{source}/{path}", encoding="utf-8") as file:
        return file.read()


def served(source):
    """{name: type} of what metrics.cpp serves."""
    text = read(source, CODE)
    found = {}
    for name, kind in ADDED.findall(text) + FAMILY.findall(text):
        found[name] = kind.lower()
    return found


def header_comment(text):
    """The comment lines before the first line that is not one."""
    lines = []
    for line in text.splitlines():
        if not line.startswith("//"):
            break
        lines.append(line)
    return "\n".join(lines)


def listed(text, pattern):
    found = {}
    for name, kind in pattern.findall(text):
        found.setdefault(name, []).append(kind.lower())
    return found


def compare(where, code, documented, failures):
    for name in sorted(code.keys() - documented.keys()):
        failures.append(f"{where} does not list {name} ({code[name]}), which {CODE} serves")
    for name in sorted(documented.keys() - code.keys()):
        failures.append(f"{where} lists {name}, which {CODE} does not serve")
    for name in sorted(code.keys() & documented.keys()):
        if len(documented[name]) > 1:
            failures.append(f"{where} lists {name} {len(documented[name])} times")
        if documented[name][0] != code[name]:
            failures.append(f"{where} gives {name} as a {documented[name][0]}, "
                            f"{CODE} serves a {code[name]}")


def check_mentions(source, code, failures):
    for pattern in MENTIONS:
        for path in sorted(glob.glob(f"{source}/{pattern}")):
            with open(path, encoding="utf-8") as file:
                text = file.read()
            for name in sorted(set(MENTION.findall(text)) - code.keys()):
                failures.append(f"{path[len(source) + 1:]} names {name}, which {CODE} does not serve")


def main(arguments):
    (source,) = arguments
    failures = []
    code = served(source)
    if len(code) < 2:
        failures.append(f"found {len(code)} metrics in {CODE}: the pattern no longer matches the code")
    compare(LIST, code, listed(read(source, LIST), TABLE_ROW), failures)
    compare(f"{HEADER}'s header comment", code,
            listed(header_comment(read(source, HEADER)), HEADER_ENTRY), failures)
    check_mentions(source, code, failures)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(code)} metrics served, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

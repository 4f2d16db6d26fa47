#!/usr/bin/python3
"""The manual pages against the programs they describe.

For each program: every option its --help shows is in the page's SYNOPSIS
or OPTIONS, and every option those sections list is one --help shows (the
program's own list of what it accepts).  ptpd_wrapper's parameter names
from --help are all in its page.  ptpd_wrapper.conf(5) lists exactly the
keys the daemon's configuration reader accepts, and the shipped ptp.conf
shows each of them.  Every page has a FILES section naming the files the
program reads.

    man_pages_test.py SOURCE_DIR BUILD_DIR
"""

import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w\\/.-])(--?[A-Za-z][A-Za-z0-9-]*)")

# program, its path in the build folder (or the source tree for scripts),
# its page, the files its FILES section must name.
PROGRAMS = [
    ("ptpd_wrapper", "build:tools/ptpd_wrapper/ptpd_wrapper", "ptpd_wrapper.8",
     ["/usr/lib/<triplet>/ko-brellin/timereferences/ptp.conf"]),
    ("marlet-reference-host", "build:tools/reference_host/marlet-reference-host",
     "marlet-reference-host.8",
     ["/etc/marlet/marlet-reference-host.json",
      "/usr/lib/<triplet>/ko-brellin/timereferences/libmarlet.so"]),
    ("marlet-status", "build:tools/marlet_status/marlet-status", "marlet-status.1",
     ["/usr/lib/<triplet>/ko-brellin/timereferences/ptp.conf",
      "/run/ptpd_wrapper/<key>.json"]),
    ("marlet-plot", "source:tools/plot/marlet-plot", "marlet-plot.1", ["RECORD"]),
]
CONFIG_PAGE = ("ptpd_wrapper.conf.5", ["/etc/marlet/ptp.conf"])


def plain(roff):
    """The page's text without the font escapes, with plain hyphens."""
    text = roff.replace("\\-", "-").replace("\\(em", "-")
    return re.sub(r"\\f[BIRP]", "", text)


def sections(roff):
    """{name: text} of the page's .SH sections."""
    found = {}
    name = None
    for line in plain(roff).splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            found[name] = ""
        elif name is not None:
            found[name] += line + "\n"
    return found


def options(text):
    return set(OPTION.findall(text))


def help_options(text):
    """The options of the usage lines and of the lines that list options;
    prose that mentions another program's option is left out."""
    found = set()
    in_usage = False
    for line in text.splitlines():
        if line.startswith("usage:"):
            in_usage = True
        elif not line[:1].isspace():
            in_usage = False
        if in_usage or re.match(r"\s+-", line):
            found |= options(line)
    return found


def check_program(source, build, name, where, page, files, failures):
    kind, path = where.split(":", 1)
    program = (build if kind == "build" else source) + "/" + path
    run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        failures.append(f"{name} --help exits {run.returncode}: {run.stderr.strip()}")
        return
    helped = help_options(run.stdout)
    if "--help" not in helped:
        failures.append(f"{name} --help shows no --help: {run.stdout!r}")
    with open(f"{source}/docs/man/{page}", encoding="utf-8") as file:
        parts = sections(file.read())
    listed = options(parts.get("SYNOPSIS", "") + parts.get("OPTIONS", ""))
    for option in sorted(helped - listed):
        failures.append(f"{name}: {option} is in --help but not in {page}")
    for option in sorted(listed - helped):
        failures.append(f"{name}: {page} lists {option}, which --help does not show")
    if name == "ptpd_wrapper":
        match = re.search(r"parameters:(.*?);", run.stdout, re.S)
        names = re.findall(r"[A-Za-z0-9]+", match.group(1)) if match else []
        if not names:
            failures.append("ptpd_wrapper --help names no parameters")
        for parameter in names:
            if not re.search(rf"\b{parameter}\b", parts.get("OPTIONS", "")):
                failures.append(f"ptpd_wrapper: parameter {parameter} is not in {page}")
    check_files(page, parts, files, failures)


def check_files(page, parts, files, failures):
    if "FILES" not in parts:
        failures.append(f"{page} has no FILES section")
        return
    for path in files:
        if path not in parts["FILES"]:
            failures.append(f"{page}: FILES does not name {path}")


def check_config_page(source, failures):
    page, files = CONFIG_PAGE
    with open(f"{source}/docs/man/{page}", encoding="utf-8") as file:
        parts = sections(file.read())
    documented = set(re.findall(r"^\.TP\n\.BR? (\w+)", parts.get("KEYS", ""), re.M))
    with open(f"{source}/tools/ptpd_wrapper/base/daemon_config.cpp", encoding="utf-8") as file:
        accepted = set(re.findall(r'key == "(\w+)"', file.read()))
    if not accepted:
        failures.append("no key found in the daemon configuration reader")
    for key in sorted(accepted - documented):
        failures.append(f"{page}: the reader accepts {key}, the page does not list it")
    for key in sorted(documented - accepted):
        failures.append(f"{page} lists {key}, which the reader does not accept")
    with open(f"{source}/tools/ptpd_wrapper/ptp.conf", encoding="utf-8") as file:
        shipped = file.read()
    for key in sorted(accepted):
        if not re.search(rf"^#?{key} = ", shipped, re.M):
            failures.append(f"the shipped ptp.conf does not show {key}")
    check_files(page, parts, files, failures)


def main(arguments):
    source, build = arguments
    failures = []
    for name, where, page, files in PROGRAMS:
        check_program(source, build, name, where, page, files, failures)
    check_config_page(source, failures)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

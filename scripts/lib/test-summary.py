#!/usr/bin/env python3
"""Reads the CTest JUnit files of the builds, prints the end of the output of every test that
failed, and ends with one summary line for all builds: how many tests passed, failed and were
skipped, and why tests were skipped.

Usage: test-summary.py NAME=JUNIT_FILE...   (exit status 1 when a test failed or a build's
tests did not run)
"""
import re
import sys
import xml.etree.ElementTree as ET

counts = []
reasons = {}  # reason -> {build name: number of tests}
bad = False
for argument in sys.argv[1:]:
    build, path = argument.split("=", 1)
    try:
        cases = list(ET.parse(path).getroot().iter("testcase"))
    except (OSError, ET.ParseError):
        counts.append(f"{build}: no results")
        bad = True
        continue
    passed = failed = skipped = 0
    for case in cases:
        output = case.findtext("system-out") or ""
        if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            skipped += 1
            # GoogleTest prints "<file>:<line>: Skipped" and the reason on the next line.
            found = re.search(r": Skipped\n([^\n]*)", output)
            reason = found.group(1).strip() if found and found.group(1).strip() else "no reason given"
            reasons.setdefault(reason, {}).setdefault(build, 0)
            reasons[reason][build] += 1
        elif case.get("status") == "fail" or case.find("failure") is not None:
            failed += 1
            print(f"--- {build}: {case.get('name')} failed; the end of its output:")
            print("\n".join(output.splitlines()[-40:]))
        else:
            passed += 1
    bad = bad or failed > 0
    counts.append(f"{build} {passed} passed, {failed} failed, {skipped} skipped")

line = "tests: " + "; ".join(counts)
if reasons:
    why = []
    for reason, builds in sorted(reasons.items()):
        where = ", ".join(f"{n} in {b}" for b, n in builds.items())
        why.append(f"{reason} ({where})")
    line += "; skipped because: " + "; ".join(why)
print(line)
sys.exit(1 if bad else 0)
